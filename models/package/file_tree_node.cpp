// The in-memory set of files and folders a user sends.
#include "package/file_tree_node.h"

#include <shellapi.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "wire/package_format.h"

namespace {

const char kFolderType[] = "File Folder";

void NowLocal(SYSTEMTIME* t) { GetLocalTime(t); }

// The part after the last '\' (else '/'), trailing separators ignored.
std::string LeafName(const std::string& path) {
    // Trailing separators go first, so "C:\a\b\" gives "b"; "C:\" comes out as "C:".
    std::string p(path);
    while (p.size() > 1 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    size_t cut = p.find_last_of('\\');
    if (cut == std::string::npos) cut = p.find_last_of('/');
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// The shell's small icon and type name of a file. Asking the shell for each
// file costs milliseconds (a folder of 100 000 files took minutes), and all
// files of one extension look alike, save those that carry their own icon:
// the others are asked for once per extension and share its icon (a copy
// of an icon costs as much again under Wine).
bool HasOwnIcon(const std::string& ext) {
    static const char* const kOwn[] = {".exe", ".ico", ".cur", ".ani", ".lnk", ".scr", ".dll", ".cpl", ".url", ".pif"};
    for (const char* own : kOwn)
        if (_stricmp(ext.c_str(), own) == 0) return true;
    return false;
}

struct SShellLook {
    HICON icon = NULL;
    std::string type;
    bool shared = false;
};

std::string ExtensionOf(const std::string& name) {
    // The dot is part of the extension: "a.tar.gz" gives ".gz", and a name without a dot gives an
    // empty string.
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The look of every file of an extension, asked for once and kept.
SShellLook TypeLookOf(const std::string& ext) {
    static std::mutex lock;
    static std::map<std::string, SShellLook> byExtension;  // kept for the process: a few per type
    const std::string key = SFileTreeNode::NameKey(ext);
    // Held across the shell call too, so two threads cannot both fetch an icon for the same
    // extension and lose one.
    std::lock_guard<std::mutex> hold(lock);
    auto it = byExtension.find(key);
    if (it == byExtension.end()) {
        SShellLook shared;
        SHFILEINFOA info;
        memset(&info, 0, sizeof(info));
        const std::string probe = "file" + ext;
        // With SHGFI_USEFILEATTRIBUTES the shell goes by the name and the given attributes, so the
        // probe file need not exist.
        if (SHGetFileInfoA(probe.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                           SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | SHGFI_SMALLICON | SHGFI_TYPENAME)) {
            shared.icon = info.hIcon;
            shared.type = info.szTypeName;
        }
        shared.shared = true;
        // A failed query is kept as well, with a NULL icon and an empty type, so the shell is not
        // asked again for that extension.
        it = byExtension.emplace(key, shared).first;
    }
    return it->second;
}

SShellLook ShellLookOf(LPCSTR path, const std::string& name) {
    const std::string ext = ExtensionOf(name);
    // The 16 characters include the dot. Files with a longer extension, or with an icon of their
    // own, are asked for by path below; that icon is not shared, and the node destroys it.
    if (ext.size() <= 16 && !HasOwnIcon(ext)) return TypeLookOf(ext);
    SShellLook look;
    SHFILEINFOA info;
    memset(&info, 0, sizeof(info));
    if (SHGetFileInfoA(path, 0, &info, sizeof(info), SHGFI_ICON | SHGFI_SMALLICON | SHGFI_TYPENAME)) {
        look.icon = info.hIcon;
        look.type = info.szTypeName;
    }
    return look;
}

}  // namespace

void SFileTreeNode::TakeTypeLook() {
    if (IsFolder() || m_hIcon != NULL) return;
    const std::string ext = ExtensionOf(m_strName);
    if (ext.size() > 16) return;
    const SShellLook look = TypeLookOf(ext);
    m_hIcon = look.icon;
    // Without this the destructor would destroy an icon that other nodes of the type still use.
    m_bSharedIcon = TRUE;
    if (m_strTypeText.empty()) m_strTypeText = look.type;
}

std::string SFileTreeNode::NameKey(const std::string& name) {
    std::vector<char> buf(name.begin(), name.end());
    if (!buf.empty()) CharUpperBuffA(buf.data(), (DWORD)buf.size());
    return std::string(buf.begin(), buf.end());
}

bool SFileTreeNode::NameLess::operator()(const SFileTreeNode* a, const SFileTreeNode* b) const {
    std::string ka = NameKey(a->m_strName), kb = NameKey(b->m_strName);
    int c = ka.compare(kb);
    // Names equal but for case are equivalent whatever their kinds; otherwise folders come first,
    // so folder "b" precedes file "a".
    if (c == 0) return false;
    BOOL fa = a->IsFolder(), fb = b->IsFolder();
    if (fa && !fb) return true;
    if (!fa && fb) return false;
    return c < 0;
}

SFileTreeNode::SFileTreeNode()
    : m_hIcon(NULL),
      m_dwSize(0),
      m_dwAttributes(0),
      m_dwTotalSize(0),
      m_dwFileCount(0),
      m_dwFolderCount(0),
      m_bChanged(1),
      m_dwUserValue(0),
      m_pParent(NULL) {
    memset(&m_Time, 0, sizeof(m_Time));
}

SFileTreeNode::~SFileTreeNode() {
    // The children are not touched: DeleteTreeNode destroys a subtree, and the probe in FindChild
    // is a node on the stack.
    if (m_hIcon && !m_bSharedIcon) DestroyIcon(m_hIcon);
}

// The node owns the icon given unless the caller sets m_bSharedIcon afterwards, as FromPath does.
// The folder argument decides the directory bit, whatever attributes says, since IsFolder reads
// that bit.
SFileTreeNode* SFileTreeNode::Create(BOOL folder, LPCSTR name, LPCSTR path, LPCSTR typeText, HICON icon,
                                     const SYSTEMTIME* time, DWORD size, DWORD attributes, DWORD userValue) {
    SFileTreeNode* n = new SFileTreeNode;
    n->m_strName = name ? name : "";
    n->m_strPath = path ? path : "";
    n->m_strTypeText = typeText ? typeText : "";
    n->m_hIcon = icon;
    if (time)
        n->m_Time = *time;
    else
        NowLocal(&n->m_Time);
    n->m_dwUserValue = userValue;
    if (folder) {
        n->m_dwAttributes = attributes | FILE_ATTRIBUTE_DIRECTORY;
        if (n->m_strTypeText.empty()) n->m_strTypeText = kFolderType;
        n->m_dwFolderCount = 1;
    } else {
        n->m_dwAttributes = attributes & ~(DWORD)FILE_ATTRIBUTE_DIRECTORY;
        n->m_dwSize = size;
        n->m_dwTotalSize = size;
        n->m_dwFileCount = 1;
    }
    return n;
}

SFileTreeNode* SFileTreeNode::FromPath(LPCSTR path, const WIN32_FIND_DATAA* find) {
    if (path == NULL || *path == '\0') return NULL;
    WIN32_FIND_DATAA data;
    if (find == NULL) {
        // Tested first because FindFirstFileA would also accept a wildcard and return some
        // matching file.
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return NULL;
        // FindFirstFileA fails on a trailing backslash. The limit of three characters keeps "C:\"
        // whole.
        std::string p(path);
        while (p.size() > 3 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
        HANDLE h = FindFirstFileA(p.c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) return NULL;
        FindClose(h);
        find = &data;
    }
    BOOL folder = (find->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Sizes are 32 bits in a package: a file of 4 GiB or more cannot go.
    if (!folder && find->nFileSizeHigh != 0) return NULL;
    FILETIME local;
    SYSTEMTIME st;
    if (!FileTimeToLocalFileTime(&find->ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st))
        NowLocal(&st);
    std::string name = LeafName(path);
    HICON icon = NULL;
    std::string type;
    SShellLook look;
    if (!folder) {
        look = ShellLookOf(path, name);
        icon = look.icon;
        type = look.type;
    }
    SFileTreeNode* n = Create(folder, name.c_str(), path, type.c_str(), icon, &st, folder ? 0 : find->nFileSizeLow,
                              find->dwFileAttributes, 0);
    if (n != NULL) n->m_bSharedIcon = look.shared;
    return n;
}

// The node must still have the name and kind it was inserted with, since the set finds it by both
// and m_Keys by the name. Its subtree's totals come off at each ancestor up to the root.
void SFileTreeNode::Detach() {
    SFileTreeNode* old = m_pParent;
    if (old == NULL) return;
    old->m_Children.erase(this);
    old->m_Keys.erase(NameKey(m_strName));
    old->m_ChildOrder.remove(this);
    for (SFileTreeNode* p = old; p != NULL; p = p->m_pParent) {
        p->m_dwTotalSize -= m_dwTotalSize;
        p->m_dwFileCount -= m_dwFileCount;
        p->m_dwFolderCount -= m_dwFolderCount;
        p->m_bChanged = 1;
    }
    m_pParent = NULL;
}

// The checks come before the first change, so a refusal leaves both trees as they were.
BOOL SFileTreeNode::SetParent(SFileTreeNode* newParent) {
    if (newParent == m_pParent) return TRUE;
    if (newParent != NULL) {
        if (!newParent->IsFolder()) return FALSE;
        for (SFileTreeNode* p = newParent; p != NULL; p = p->m_pParent)
            if (p == this) return FALSE;
        std::string key = NameKey(m_strName);
        if (newParent->m_Keys.count(key)) return FALSE;
        // The whole set (the new root's total) stays below 4 GiB.
        SFileTreeNode* top = newParent;
        while (top->m_pParent) top = top->m_pParent;
        // A move inside one set adds nothing: with 3 GiB in total and a node of 2 GiB, the sum is
        // 3 - 2 + 2 = 3 GiB and passes, while the same node from another set makes 5 GiB and is
        // refused. The sum is taken in 64 bits so that it cannot wrap.
        DWORD leaving = 0;
        for (SFileTreeNode* p = m_pParent; p != NULL; p = p->m_pParent)
            if (p == top) leaving = m_dwTotalSize;
        if ((unsigned long long)top->m_dwTotalSize - leaving + m_dwTotalSize > 0xFFFFFFFFull) return FALSE;
        Detach();
        newParent->m_Children.insert(this);
        newParent->m_Keys.insert(key);
        newParent->m_ChildOrder.push_back(this);
        m_pParent = newParent;
        for (SFileTreeNode* p = newParent; p != NULL; p = p->m_pParent) {
            p->m_dwTotalSize += m_dwTotalSize;
            p->m_dwFileCount += m_dwFileCount;
            p->m_dwFolderCount += m_dwFolderCount;
            p->m_bChanged = 1;
        }
    } else {
        Detach();
    }
    m_bChanged = 1;
    return TRUE;
}

BOOL SFileTreeNode::Rename(LPCSTR newName) {
    if (newName == NULL) return FALSE;
    m_bChanged = 1;
    SFileTreeNode* parent = m_pParent;
    if (parent == NULL) {
        m_strName = newName;
        return TRUE;
    }
    std::string old = m_strName;
    // The set and m_Keys go by the name, so the node leaves them before its name changes. Its own
    // key is then free, so "a.txt" can become "A.TXT"; if the new name is refused, the old one
    // goes back in.
    Detach();
    m_strName = newName;
    if (SetParent(parent)) return TRUE;
    m_strName = old;
    SetParent(parent);
    return FALSE;
}

SFileTreeNode* SFileTreeNode::Clone() const {
    // The icon is not copied: two nodes owning one handle would destroy it twice. Children bring
    // their sizes and counts in through AddChild.
    SFileTreeNode* n = Create(IsFolder(), m_strName.c_str(), m_strPath.c_str(), m_strTypeText.c_str(), NULL,
                              &m_Time, m_dwSize, m_dwAttributes, m_dwUserValue);
    for (SFileTreeNode* c : m_Children) n->AddChild(c->Clone());
    return n;
}

SFileTreeNode* SFileTreeNode::FindChild(LPCSTR name) const {
    if (name == NULL || !m_Keys.count(NameKey(name))) return NULL;
    // The set is ordered by kind, then key: look among the folders, then
    // among the files.
    SFileTreeNode probe;
    probe.m_strName = name;
    for (DWORD attributes : {(DWORD)FILE_ATTRIBUTE_DIRECTORY, (DWORD)0}) {
        probe.m_dwAttributes = attributes;
        ChildSet::const_iterator it = m_Children.find(&probe);
        if (it != m_Children.end()) return *it;
    }
    return NULL;
}

unsigned SFileTreeNode::Depth() const {
    unsigned d = 0;
    for (const SFileTreeNode* p = m_pParent; p != NULL; p = p->m_pParent) ++d;
    return d;
}

BOOL SFileTreeNode::AddPath(LPCSTR path, AddPathCallback callback, void* context, const WIN32_FIND_DATAA* find) {
    if (path == NULL || *path == '\0') return FALSE;
    SFileTreeNode* node = NULL;
    // A set deeper or larger than a receiver reads (a loop of links among
    // the folders, say) is not made.
    const SFileTreeNode* top = this;
    while (top->m_pParent) top = top->m_pParent;
    // Checked before FromPath, so a path over the limits costs no disk or shell look-up. It is
    // then handled as an error like any other.
    if (Depth() < package_format::kMaxDepth &&
        (size_t)top->m_dwFileCount + top->m_dwFolderCount < package_format::kMaxNodes)
        node = FromPath(path, find);
    if (node != NULL && !AddChild(node)) {
        // A refused node (its key is taken or the set would pass the size limit) has no parent and
        // would be lost.
        DeleteTreeNode(node);
        node = NULL;
    }
    if (node == NULL) return callback ? callback(path, NULL, TRUE, context) : FALSE;
    if (callback && !callback(path, node, FALSE, context)) return FALSE;
    if (!node->IsFolder()) return TRUE;

    std::string base(path);
    if (base.back() != '\\') base += '\\';
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((base + "*.*").c_str(), &data);
    // A folder that cannot be listed stays in the set as an empty one.
    if (h == INVALID_HANDLE_VALUE) return TRUE;
    do {
        // These name the folder itself and its parent; following them would add the same folders
        // again below themselves.
        if (strcmp(data.cFileName, ".") == 0 || strcmp(data.cFileName, "..") == 0) continue;
        // The find data goes along, so FromPath need not look the file up a second time.
        if (!node->AddPath((base + data.cFileName).c_str(), callback, context, &data)) break;
    } while (FindNextFileA(h, &data));
    FindClose(h);
    return TRUE;
}

void DeleteTreeNode(SFileTreeNode* node) {
    if (node == NULL) return;
    // Takes the subtree's sizes and counts off the ancestors that stay.
    node->SetParent(NULL);
    // Iteratively, so that no depth of tree runs out of stack.
    std::vector<SFileTreeNode*> pending(1, node);
    while (!pending.empty()) {
        SFileTreeNode* n = pending.back();
        pending.pop_back();
        // The children are noted before their parent is deleted; they still point to it, but the
        // destructor does not follow m_pParent.
        for (SFileTreeNode* c : n->m_Children) pending.push_back(c);
        n->m_Children.clear();
        delete n;
    }
}
