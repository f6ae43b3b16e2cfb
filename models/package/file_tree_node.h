// One file or folder of a set the user sends, with the set below it. The
// root of a set is a folder whose name is not stored anywhere. Children are
// kept both ordered by NameLess (one child per key) and in arrival order.
#pragma once

#include <windows.h>

#include <list>
#include <set>
#include <string>

class SFileTreeNode;

// AddPath's callback: (path, node or NULL, error, context). On an error the
// result goes back to AddPath's caller; otherwise FALSE cancels.
typedef BOOL (*AddPathCallback)(LPCSTR path, SFileTreeNode* node, BOOL error, void* context);

class SFileTreeNode {
public:
    // Set order: names without case (the code page's letters too), a
    // folder before a file of the same rank. Keys are unique among the
    // children of one node whatever their kinds; that is checked by key
    // (NameKey), since this order alone cannot tell a file from a folder
    // of the same name when other names lie between them.
    struct NameLess {
        bool operator()(const SFileTreeNode* a, const SFileTreeNode* b) const;
    };
    // The case-free key of a name (upper case in the system's code page).
    static std::string NameKey(const std::string& name);
    typedef std::set<SFileTreeNode*, NameLess> ChildSet;

    // time NULL: now. A folder gets attribute 0x10, size 0, folder count 1,
    // and "File Folder" as type text when none is given.
    static SFileTreeNode* Create(BOOL folder, LPCSTR name, LPCSTR path, LPCSTR typeText, HICON icon,
                                 const SYSTEMTIME* time, DWORD size, DWORD attributes, DWORD userValue);
    // A node for an existing local path; find data NULL: the path is looked up.
    static SFileTreeNode* FromPath(LPCSTR path, const WIN32_FIND_DATAA* find);
    // A file without one of its own (read from a package) takes the icon
    // and type name of its extension, as the shell shows them.
    void TakeTypeLook();

    ~SFileTreeNode();

    // Moves the node below newParent (NULL: detaches it). FALSE, nothing
    // changed, when newParent already has a child with the same key, is no
    // folder, lies inside this node, or would pass 4 GiB - 1 in total.
    BOOL SetParent(SFileTreeNode* newParent);
    BOOL AddChild(SFileTreeNode* child) { return child != NULL && child->SetParent(this); }
    BOOL Rename(LPCSTR newName);
    SFileTreeNode* Clone() const;
    // Adds a local file or folder (with everything below it) as a child.
    BOOL AddPath(LPCSTR path, AddPathCallback callback, void* context, const WIN32_FIND_DATAA* find);

    BOOL IsFolder() const { return (m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    // The child of that name (case-insensitive as NameLess), or NULL.
    SFileTreeNode* FindChild(LPCSTR name) const;
    // Depth below the root (the root is 0).
    unsigned Depth() const;

    std::string m_strName;
    std::string m_strPath;      // empty for a node read from a package
    std::string m_strTypeText;
    HICON m_hIcon;              // none for folders and read nodes
    BOOL m_bSharedIcon = FALSE; // m_hIcon is the one of its file type, kept for the process (else owned)
    SYSTEMTIME m_Time;          // local time
    DWORD m_dwSize;
    DWORD m_dwAttributes;
    DWORD m_dwTotalSize;        // a folder: the sum of the file sizes below it
    DWORD m_dwFileCount;
    DWORD m_dwFolderCount;      // a folder: 1 plus the folders below it
    BYTE m_bChanged;
    DWORD m_dwUserValue;
    SFileTreeNode* m_pParent;
    ChildSet m_Children;
    std::list<SFileTreeNode*> m_ChildOrder;  // arrival order

private:
    SFileTreeNode();
    std::set<std::string> m_Keys;  // NameKey of every child
    SFileTreeNode(const SFileTreeNode&) = delete;
    SFileTreeNode& operator=(const SFileTreeNode&) = delete;
    void Detach();
};

// Detaches the node and destroys it with its whole subtree.
void DeleteTreeNode(SFileTreeNode* node);
