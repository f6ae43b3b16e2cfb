// vantry_server: the local server stand-in.
//
//   vantry_server.exe [--port N] --data DIR [--fault NAME]... [--keepalive MS] [--upgrade URL SIZE]
//                     [--server-flags N] [--relay-life MS] [--login-age S] [--system-text TEXT [--system-marker]]
//                     [--archive-quota UNITS] [--archive-chunk N] [--archive-cold MS] [--archive-cold-fail] [--archive-idle MS] [--archive-hostile]
//   vantry_server.exe adduser --data DIR --uid N [--nick X] [--contact UID]... [--one-way UID]...
//                     [--group UID NAME]... [--pubkey FILE | --client-registry [--port N]]
//   vantry_server.exe contacts --data DIR --uid N [--contact UID]... [--one-way UID]... [--group UID NAME]...
//                     [--client-registry]
//   vantry_server.exe serverkey --data DIR --out FILE
//   vantry_server.exe block --data DIR --uid N --blocked UID [--nick X] [--first X] [--last X] [--email X]
//   vantry_server.exe machine --data DIR --name NAME --address HOST [--port N]
//
// Serving: --first-uid N (default 50000) is the first UID registrations
// hand out; --registration closed answers every registration with 13.
// "block" puts a user into UID N's ignore list (the fetch of an account
// hands it out). "machine" writes the machine's server list entry
// Servers\NAME (ServerIP, ServerPort, ServerKey) into this prefix, as an
// installation would: a client started there with no account offers it.
//
// --port 0 takes a free port and writes it to DIR\server.port. --contact
// puts both users in each other's list, --one-way only the contact in the
// new user's; the contact need not be a user yet; --group puts a contact
// into a group of the client's list (else "Contacts"). Without --pubkey a new
// key pair is made; --client-registry then stores it, the server's key and
// the server's address below the product key and creates the user's local
// database, so that the client logs in as that user. "contacts" adds to the
// lists of an existing user and, with --client-registry, writes that user's
// contacts (nicks and keys) again into the local database of the account
// this registry holds, which must be that user: run it in the first
// client's prefix once the second user is added.
#include <winsock2.h>
#include <windows.h>

#include <afx.h>
#include <sigilon.h>
#include <tessel.h>
#include <tether.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "client_setup.h"
#include "event_log.h"
#include "hub.h"
#include "server_options.h"
#include "server_store.h"

namespace {

int Usage() {
    fprintf(stderr,
            "usage: vantry_server [--port N] --data DIR [--fault NAME]... [--keepalive MS] [--upgrade URL SIZE]\n"
            "                     [--server-flags N] [--relay-life MS] [--login-age S] [--system-text TEXT [--system-marker]]\n"
            "                     [--archive-quota UNITS] [--archive-chunk N] [--archive-cold MS] [--archive-cold-fail] [--archive-idle MS] [--archive-hostile]\n"
            "       vantry_server adduser --data DIR --uid N [--nick X] [--contact UID]... [--one-way UID]...\n"
            "                     [--group UID NAME]... [--pubkey FILE | --client-registry [--port N]]\n"
            "       vantry_server contacts --data DIR --uid N [--contact UID]... [--one-way UID]... [--group UID NAME]...\n"
            "                     [--client-registry]\n"
            "       vantry_server serverkey --data DIR --out FILE\n"
            "       vantry_server block --data DIR --uid N --blocked UID [--nick X] [--first X] [--last X] [--email X]\n"
            "       vantry_server machine --data DIR --name NAME --address HOST [--port N]\n"
            "serving: [--first-uid N] [--registration open|closed]\n"
            "faults: %s cut-relay=N\n",
            FaultNames());
    return 2;
}

bool Number(const char* text, DWORD max, DWORD* out) {
    if (!text || !*text) return false;
    char* end = NULL;
    unsigned long v = strtoul(text, &end, 10);
    if (*end || v > max) return false;
    *out = (DWORD)v;
    return true;
}

bool ReadFileBytes(const std::string& path, std::vector<BYTE>& out, size_t max) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out.assign(max + 1, 0);
    size_t n = fread(out.data(), 1, out.size(), f);
    fclose(f);
    if (n == 0 || n > max) return false;
    out.resize(n);
    return true;
}

bool WriteFileBytes(const std::string& path, const BYTE* p, size_t n) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(p, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

std::vector<BYTE> PublicBlob(DWORD handle) {
    CryptoKey k(0, handle);
    std::vector<BYTE> blob(k.GetPLength());
    if (blob.empty() || k.GetPBlob(blob.data(), (DWORD)blob.size()) != blob.size()) blob.clear();
    return blob;
}

bool OpenStore(SServerStore& store, const std::string& data, DWORD* hServer) {
    CreateDirectoryA(data.c_str(), NULL);
    if (!store.Open(data)) {
        fprintf(stderr, "vantry_server: cannot open the store in %s\n", data.c_str());
        return false;
    }
    if (!store.ServerKey(hServer)) {
        fprintf(stderr, "vantry_server: the server key cannot be made or read\n");
        return false;
    }
    return true;
}

// The user's contacts as a client's database holds them; notes the ones that are no users yet.
std::vector<SClientContact> ClientContacts(SServerStore& store, DWORD uid,
                                          const std::map<DWORD, std::string>& groups) {
    std::vector<SClientContact> contacts;
    for (DWORD c : store.Contacts(uid)) {
        auto g = groups.find(c);
        SClientContact cc = {c, store.Nick(c), {}, g != groups.end() ? g->second : std::string()};
        if (!store.UserKey(c, cc.publicKey))
            fprintf(stderr,
                    "vantry_server: contact %lu is no user yet; once it is, run \"contacts --uid %lu "
                    "--client-registry\" here\n",
                    (unsigned long)c, (unsigned long)uid);
        contacts.push_back(cc);
    }
    return contacts;
}

void AddContacts(SServerStore& store, DWORD uid, const std::vector<DWORD>& mutual, const std::vector<DWORD>& oneWay) {
    for (DWORD c : mutual) store.AddContact(uid, c), store.AddContact(c, uid);
    for (DWORD c : oneWay) store.AddContact(uid, c);
}

// The options that adduser and contacts share; withKey also takes those
// of a new user (nick, public key file, port). False on anything else.
struct AccountArgs {
    std::string data, nick, pubkeyFile;
    DWORD uid = 0, port = 7001;
    std::vector<DWORD> mutual, oneWay;
    std::map<DWORD, std::string> groups;   // the client's group of a contact
    bool clientRegistry = false;
};

// A group name as the client's list takes it: 1..20 bytes, no control
// characters, none of "*|".
bool GroupName(const char* name) {
    size_t n = name ? strlen(name) : 0;
    if (n == 0 || n > 20) return false;
    for (size_t i = 0; i < n; ++i)
        if ((unsigned char)name[i] < 0x20 || name[i] == '*' || name[i] == '|') return false;
    return true;
}

bool ParseAccountArgs(int argc, char** argv, bool withKey, AccountArgs* out) {
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : NULL;
        DWORD v = 0;
        if (a == "--data" && next) out->data = argv[++i];
        else if (a == "--uid" && Number(next, 0xFFFFFFFE, &out->uid)) ++i;
        else if (a == "--contact" && Number(next, 0xFFFFFFFE, &v)) out->mutual.push_back(v), ++i;
        else if (a == "--one-way" && Number(next, 0xFFFFFFFE, &v)) out->oneWay.push_back(v), ++i;
        else if (a == "--group" && Number(next, 0xFFFFFFFE, &v) && i + 2 < argc && GroupName(argv[i + 2]))
            out->groups[v] = argv[i + 2], i += 2;
        else if (a == "--client-registry") out->clientRegistry = true;
        else if (withKey && a == "--nick" && next) out->nick = argv[++i];
        else if (withKey && a == "--pubkey" && next) out->pubkeyFile = argv[++i];
        else if (withKey && a == "--port" && Number(next, 65535, &out->port)) ++i;
        else return false;
    }
    return !out->data.empty() && out->uid >= 10000;
}

int AddUser(int argc, char** argv) {
    AccountArgs args;
    if (!ParseAccountArgs(argc, argv, true, &args)) return Usage();
    const std::string& data = args.data;
    const std::string& pubkeyFile = args.pubkeyFile;
    std::string nick = args.nick;
    const DWORD uid = args.uid, port = args.port;
    const std::vector<DWORD>& mutual = args.mutual;
    const std::vector<DWORD>& oneWay = args.oneWay;
    const bool clientRegistry = args.clientRegistry;
    if (clientRegistry == !pubkeyFile.empty()) return Usage();   // exactly one of the two
    // Nicks are shown by the client: printable, bounded.
    if (nick.empty()) nick = "user" + std::to_string(uid);
    if (nick.size() > 64) nick.resize(64);

    SServerStore store;
    DWORD hServer = 0;
    if (!OpenStore(store, data, &hServer)) return 1;
    DWORD hUser = 0;
    std::vector<BYTE> pub;
    if (!pubkeyFile.empty()) {
        CryptoKey k;
        if (!ReadFileBytes(pubkeyFile, pub, 4096) || !SCrypto::SetBlob(&k, pub.data(), (DWORD)pub.size()) ||
            k.HasPrivate()) {
            fprintf(stderr, "vantry_server: %s does not hold a public key\n", pubkeyFile.c_str());
            return 1;
        }
    } else {
        if (!SCrypto::GenXKey(&hUser)) return 1;
        pub = PublicBlob(hUser);
    }
    if (pub.empty() || !store.AddUser(uid, nick, pub)) {
        fprintf(stderr, "vantry_server: the user cannot be stored\n");
        return 1;
    }
    AddContacts(store, uid, mutual, oneWay);
    if (clientRegistry) {
        std::vector<SClientContact> contacts = ClientContacts(store, uid, args.groups);
        std::string error;
        if (!WriteClientRegistry(uid, nick, hUser, hServer, "127.0.0.1", (WORD)port, contacts, &error)) {
            fprintf(stderr, "vantry_server: %s\n", error.c_str());
            return 1;
        }
    }
    printf("user %lu (%s) added%s\n", (unsigned long)uid, nick.c_str(),
           clientRegistry ? ", the client logs in as this user" : "");
    return 0;
}

int Contacts(int argc, char** argv) {
    AccountArgs args;
    if (!ParseAccountArgs(argc, argv, false, &args)) return Usage();
    const std::string& data = args.data;
    const DWORD uid = args.uid;
    const std::vector<DWORD>& mutual = args.mutual;
    const std::vector<DWORD>& oneWay = args.oneWay;
    const bool clientRegistry = args.clientRegistry;
    SServerStore store;
    DWORD hServer = 0;
    if (!OpenStore(store, data, &hServer)) return 1;
    if (!store.HasUser(uid)) {
        fprintf(stderr, "vantry_server: %lu is no user\n", (unsigned long)uid);
        return 1;
    }
    AddContacts(store, uid, mutual, oneWay);
    std::vector<SClientContact> contacts = ClientContacts(store, uid, args.groups);
    if (clientRegistry) {
        std::string error;
        if (!RefreshClientContacts(uid, contacts, &error)) {
            fprintf(stderr, "vantry_server: %s\n", error.c_str());
            return 1;
        }
    }
    printf("user %lu holds %u contacts%s\n", (unsigned long)uid, (unsigned)contacts.size(),
           clientRegistry ? ", written for the client" : "");
    return 0;
}

int ExportServerKey(int argc, char** argv) {
    std::string data, out;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--data") data = argv[i + 1];
        else if (a == "--out") out = argv[i + 1];
        else return Usage();
    }
    if (data.empty() || out.empty() || argc % 2 != 0) return Usage();
    SServerStore store;
    DWORD hServer = 0;
    if (!OpenStore(store, data, &hServer)) return 1;
    std::vector<BYTE> pub = PublicBlob(hServer);
    if (pub.empty() || !WriteFileBytes(out, pub.data(), pub.size())) return 1;
    return 0;
}

int Serve(int argc, char** argv) {
    SServerOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : NULL;
        DWORD v = 0;
        if (a == "--port" && Number(next, 65535, &v)) o.port = (WORD)v, ++i;
        else if (a == "--data" && next) o.data = argv[++i];
        else if (a == "--keepalive" && Number(next, 0xFFFFFFFE, &v)) o.keepAlive = v, ++i;
        else if (a == "--server-flags" && Number(next, 0xFFFFFFFE, &v)) o.relayFlags = v & 0x3E, ++i;
        else if (a == "--relay-life" && Number(next, 300000, &v) && v >= 500) o.relayLife = v, ++i;
        else if (a == "--login-age" && Number(next, 86400, &v) && v >= 1) o.loginAge = v, ++i;
        else if (a == "--fault" && next && FaultByName(next)) o.faults |= FaultByName(argv[++i]);
        else if (a == "--fault" && next && strncmp(next, "cut-relay=", 10) == 0 && Number(next + 10, 0xFFFFFFFE, &v) &&
                 v > 0)
            o.relayCut = v, ++i;
        else if (a == "--system-text" && next && strlen(next) <= 1000) o.systemText = argv[++i];
        else if (a == "--system-marker") o.systemMarker = true;
        else if (a == "--archive-quota" && Number(next, 4000, &v)) o.archiveQuota = v, ++i;
        else if (a == "--archive-chunk" && Number(next, 65460, &v) && v >= 1) o.archiveChunk = v, ++i;
        else if (a == "--archive-cold" && Number(next, 600000, &v)) o.archiveColdMs = v, ++i;
        else if (a == "--archive-cold-fail") o.archiveColdFail = true;
        else if (a == "--archive-idle" && Number(next, 0xFFFFFFFE, &v) && v >= 100) o.archiveIdleMs = v, ++i;
        else if (a == "--archive-hostile") o.archiveHostile = true;
        else if (a == "--first-uid" && Number(next, 0xFFFFFFF0, &v) && v >= 10000) o.firstUid = v, ++i;
        else if (a == "--registration" && next && (!strcmp(next, "open") || !strcmp(next, "closed")))
            o.registrationClosed = !strcmp(argv[++i], "closed");
        else if (a == "--upgrade" && next && i + 2 < argc && Number(argv[i + 2], 0xFFFFFFFE, &v)) {
            o.upgradeUrl = argv[i + 1];
            if (o.upgradeUrl.size() > 255) return Usage();
            o.upgradeSize = v;
            i += 2;
        } else {
            return Usage();
        }
    }
    if (o.data.empty()) return Usage();
    SServerStore store;
    DWORD hServer = 0;
    if (!OpenStore(store, o.data, &hServer)) return 1;
    store.ClearOnline();
    OpenEventLog(o.data);
    LogEvent("start: faults 0x%03lX keep-alive %lu relays 0x%02lX relay life %lu login age %lu",
             (unsigned long)o.faults, (unsigned long)o.keepAlive, (unsigned long)o.relayFlags,
             (unsigned long)o.relayLife, (unsigned long)o.loginAge);
    SHub hub(store, o, hServer);
    return hub.Serve() ? 0 : 1;
}

int Block(int argc, char** argv) {
    std::string data;
    DWORD uid = 0;
    SIgnoreRow row = {0, "", "", "", ""};
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        const char* v = argv[i + 1];
        if (strlen(v) > 60) return Usage();
        if (a == "--data") data = v;
        else if (a == "--uid" && Number(v, 0xFFFFFFFE, &uid)) continue;
        else if (a == "--blocked" && Number(v, 0xFFFFFFFE, &row.uid)) continue;
        else if (a == "--nick") row.nick = v;
        else if (a == "--first") row.first = v;
        else if (a == "--last") row.last = v;
        else if (a == "--email") row.email = v;
        else return Usage();
    }
    if (data.empty() || argc % 2 != 0 || uid < 10000 || row.uid < 10000 || row.uid == uid) return Usage();
    SServerStore store;
    DWORD hServer = 0;
    if (!OpenStore(store, data, &hServer)) return 1;
    if (!store.HasUser(uid)) {
        fprintf(stderr, "vantry_server: %lu is no user\n", (unsigned long)uid);
        return 1;
    }
    if (!store.AddIgnore(uid, row)) return 1;
    printf("user %lu blocks %lu\n", (unsigned long)uid, (unsigned long)row.uid);
    return 0;
}

int Machine(int argc, char** argv) {
    std::string data, name, address;
    DWORD port = 7001;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--data") data = argv[i + 1];
        else if (a == "--name") name = argv[i + 1];
        else if (a == "--address") address = argv[i + 1];
        else if (a == "--port" && Number(argv[i + 1], 65535, &port)) continue;
        else return Usage();
    }
    // The name becomes a registry key: no separators in it.
    if (data.empty() || argc % 2 != 0 || name.empty() || name.size() > 64 || address.empty() ||
        name.find_first_of("\\/") != std::string::npos || port == 0)
        return Usage();
    SServerStore store;
    DWORD hServer = 0;
    if (!OpenStore(store, data, &hServer)) return 1;
    std::string sub = "Servers\\" + name;
    const DWORD LM = REGROOT_PRODUCT_LM;
    SCrypto crypto((LPCSTR)(GetRegFullPath(1) + "\\" + sub.c_str()), HKEY_LOCAL_MACHINE);
    if (!WriteKey(sub.c_str(), "ServerIP", address.c_str(), LM) ||
        !WriteKey(sub.c_str(), "ServerPort", (unsigned long)port, LM) || !crypto.StorePKey(hServer, "ServerKey")) {
        fprintf(stderr, "vantry_server: the machine's server list cannot be written\n");
        return 1;
    }
    printf("machine server %s: %s:%lu\n", name.c_str(), address.c_str(), (unsigned long)port);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!SCrypto::InitSCrypto(NULL) || !SIpChannel::StartSock()) {
        fprintf(stderr, "vantry_server: the crypto or socket layer did not start\n");
        return 1;
    }
    if (argc >= 2 && strcmp(argv[1], "adduser") == 0) return AddUser(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "contacts") == 0) return Contacts(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "serverkey") == 0) return ExportServerKey(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "block") == 0) return Block(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "machine") == 0) return Machine(argc, argv);
    return Serve(argc, argv);
}
