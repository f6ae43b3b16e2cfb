// The two requests made before the user has an account: code 1 registers
// a new one and receives its UID, code 3 takes over an existing UID and
// receives the user's record, his contacts with their keys and his ignore
// entries. Each opens its own channel to the server, sends one packet and
// reads one reply on a worker thread, then posts WM_TRANSACTION_DONE(code)
// to the owner with the status and the request.
//
// The packet: the 46-byte header, the key block (the Noise handshake's
// first message, proving the personal key), u32 L and the public blob
// (plain, so that the server can check it against the handshake before it
// trusts the rest, but tagged), the request's own part (enciphered), the
// tag. The reply's key block is the handshake's second message: without it
// nothing of the reply can be read; a one-byte key block is the server's
// refusal of the key (status TX_KEY_REFUSED).
//
// Threads: the worker holds a share of SRegistrationState (the settings,
// the server key, the channel) and touches the request and its data
// object only under the state's lock while the request is there; the
// owner reads the data object only after the completion arrived. A worker
// still inside a call that does not end when the request goes keeps the
// state and reports to nobody. Cancel may come from any thread: it and the
// channel's deletion take the state's lock, so a late Cancel never reaches
// a freed channel.
#pragma once

#include <afx.h>
#include <afxcoll.h>
#include <afxmt.h>

#include <memory>

#include <quarry_records.h>
#include <quarry_stores.h>

#include "settings/connection_settings.h"
#include "transaction/transaction.h"

class CMemFile;

// What the registration page keeps per attempt; it owns and deletes it.
struct SRegistrationData {
    SRegistrationData() : m_hKey(0), m_pInfo(NULL) {}
    virtual ~SRegistrationData() {}
    DWORD m_hKey;          // the personal key (stays the caller's)
    UserInfo* m_pInfo;     // the page's record
};

struct SRegisterData : SRegistrationData {
    SRegisterData() : m_pServerText(NULL) {}
    CString* m_pServerText;   // receives the server's text
};

// A contact of the code-3 reply: his record and public key.
struct SFetchedContact {
    SFetchedContact() : m_KeyLength(0), m_pKey(NULL) {}
    ~SFetchedContact() { free(m_pKey); }
    SFetchedContact(const SFetchedContact&) = delete;
    SFetchedContact& operator=(const SFetchedContact&) = delete;
    UserInfo m_Info;
    DWORD m_KeyLength;
    BYTE* m_pKey;          // malloc'd
};

struct SFetchAccountData : SRegistrationData {
    SFetchAccountData() : m_Ignores(10) {}
    ~SFetchAccountData() override;
    CPtrList m_Contacts;           // SFetchedContact*
    CIgnoreItemList m_Ignores;
};

class SRegistrationRequest;

// What a registration's worker uses (see above); it frees the channel and the server key.
struct SRegistrationState {
    explicit SRegistrationState(const SConnectionSettings& s, DWORD replyTimeout);
    ~SRegistrationState();
    SRegistrationState(const SRegistrationState&) = delete;
    SRegistrationState& operator=(const SRegistrationState&) = delete;

    SConnectionSettings settings;
    DWORD hServerKey = 0;
    DWORD replyTimeout;
    CCriticalSection lock;               // guards channel and owner
    SNetChannel* channel = NULL;
    volatile LONG cancelled = 0;
    SRegistrationRequest* owner = NULL;  // NULL once the request is gone
};

class SRegistrationRequest : public STransaction {
    // First: the public names below refer into it.
    std::shared_ptr<SRegistrationState> m_pState;

public:
    // Replies end after this, however silent the server is.
    static constexpr DWORD kReplyTimeout = 70000;
    static constexpr DWORD kConnectTimeout = 30000;
    // The longest public blob and reply body taken.
    static constexpr DWORD kMaxPublicBlob = 4096;
    static constexpr DWORD kMaxContacts = 5000;

    SRegistrationRequest(DWORD uid, const SConnectionSettings& settings, HWND owner);
    ~SRegistrationRequest() override;

    void Cancel() override;
    // Starts the worker (Exchange, then the completion). FALSE with the
    // status set when the server key is missing or no thread could start;
    // the completion is then posted at once.
    void Start() override;
    virtual BOOL Exchange();

    // The server's key as the registry holds it now (the wizard may have
    // chosen another server): a handle, or 0. path NULL: the product key.
    static DWORD LoadServerKey(LPCSTR path = NULL);
    // Where Start looks for the key (tests); NULL: the product key.
    static LPCSTR s_ServerKeyPath;

    SConnectionSettings& m_Settings;
    void (*m_pfnWrite)(CMemFile* body, SRegistrationRequest* self, WORD* requestFlags);
    BOOL (*m_pfnRead)(CMemFile* body, SRegistrationRequest* self);
    SRegistrationData* m_pData;    // not owned
    DWORD& m_hServerKey;           // owned; Start loads it when 0
    DWORD& m_ReplyTimeout;         // kReplyTimeout; tests shorten it

    // The worker's share of the state, as tests watch it outlive the request.
    std::weak_ptr<const void> WorkerState() const { return m_pState; }

protected:
    // The exchange on state, then its status to the request if it is still
    // there (and the completion when notify). TRUE for TX_OK.
    static BOOL Run(SRegistrationState& state, BOOL notify);
    static void ExchangeOnChannel(SRegistrationState& state);
};

class SRegisterRequest : public SRegistrationRequest {
public:
    SRegisterRequest(DWORD uid, const SConnectionSettings& settings, HWND owner);
    WORD GetCode() const override { return REQ_REGISTER; }
    SRegisterData* Data() const { return static_cast<SRegisterData*>(m_pData); }

private:
    static void WriteBody(CMemFile* body, SRegistrationRequest* self, WORD* flags);
    static BOOL ReadBody(CMemFile* body, SRegistrationRequest* self);
};

class SFetchAccountRequest : public SRegistrationRequest {
public:
    static constexpr WORD kFetchFlag = 0x0100;
    SFetchAccountRequest(DWORD uid, const SConnectionSettings& settings, HWND owner);
    WORD GetCode() const override { return REQ_FETCH_ACCOUNT; }
    SFetchAccountData* Data() const { return static_cast<SFetchAccountData*>(m_pData); }

private:
    static void WriteBody(CMemFile* body, SRegistrationRequest* self, WORD* flags);
    static BOOL ReadBody(CMemFile* body, SRegistrationRequest* self);
};
