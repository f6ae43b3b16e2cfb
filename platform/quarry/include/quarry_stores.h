// The stores of the account database: contact list and groups, user details
// and keys and comments, the own record, the ignore list and filters, the
// address book and the per-contact sounds. Every call returns 0 or a
// QuarryResult code.
#pragma once

#include <afx.h>
#include <afxcoll.h>
#include <afxtempl.h>

#include "quarry_records.h"
#include "quarry_sdb.h"
#include "quarry_sounds.h"

typedef CList<ContactListItem> CContactItemList;
typedef CList<AddressBookItem> CAddressBookList;
typedef CList<SIgnoreListItem> CIgnoreItemList;

class SDBContactList : public SDB {
public:
    // Groups in the order they were made.
    WORD GetGroups(CStringArray& groups);
    WORD AddGroup(LPCSTR name);                     // QR_EXISTS for a name taken
    WORD ChangeGroup(LPCSTR oldName, LPCSTR newName); // renames it for its contacts too
    WORD DeleteGroup(LPCSTR name);                  // QR_NOT_EMPTY while contacts are in it

    // Contacts in the order they were added; each with its stored nick, group,
    // props, marker and key handle (no sound list: GetUserSoundSettings).
    WORD GetContactList(CContactItemList& items);
    WORD GetUsersUID(CDWordArray& uids);
    // Adds (or replaces) the contact with its details; the group is made when
    // missing; the item's sound list is stored when it has one.
    WORD AddToContactList(const ContactListItem& item, const UserInfo& info);
    // The user leaves the contact list and stays in the address book.
    WORD DeleteFromContactList(DWORD uid);
    WORD ChangeGroupByUID(DWORD uid, LPCSTR group);
    WORD UpdateUserProps(const ContactListItem& item);
};

class SDBUserInfo : public SDB {
public:
    WORD GetUserInfo(DWORD uid, UserInfo& info);
    WORD GetUserInfo(DWORD uid, UserInfo* info) { return info ? GetUserInfo(uid, *info) : Result(QR_BAD_ARGUMENT); }
    // Only for users the database holds (contacts and the address book).
    WORD UpdateUserInfo(const UserInfo& info);
    WORD UpdateUserInfo(const UserInfo* info) { return info ? UpdateUserInfo(*info) : Result(QR_BAD_ARGUMENT); }
    // Stores the public key and gives its key handle (0 when no key factory
    // is set or the key is refused by it).
    WORD SetKey(DWORD uid, const BYTE* key, DWORD length, DWORD& handle);
    WORD SetKey(DWORD uid, const BYTE* key, DWORD length);
    WORD GetKey(DWORD uid, BYTE** key, DWORD* length);  // malloc'ed; free() it
    WORD GetComment(DWORD uid, CString& comment);       // empty when none
    WORD UpdateComment(DWORD uid, LPCSTR comment);

    enum : DWORD { kMaxKeyLength = 4096 };
};

class SDBSelfInfo : public SDB {
public:
    // The own record; a fresh account gives an empty record with its uid.
    WORD GetSelfInfo(UserInfo& info);
    WORD GetSelfInfo(UserInfo* info) { return info ? GetSelfInfo(*info) : Result(QR_BAD_ARGUMENT); }
    WORD UpdateSelfInfo(const UserInfo& info);
    WORD UpdateSelfInfo(const UserInfo* info) { return info ? UpdateSelfInfo(*info) : Result(QR_BAD_ARGUMENT); }
    // Makes uid the active account on the server named by "ServerIP": its data
    // folder and database are created, "ActiveUser" and "dbPath" written.
    WORD RegisterUser(DWORD uid);
};

class SDBIgnoreList : public SDB {
public:
    // uid 0 asks whether everybody outside the contact list is blocked.
    WORD IsBlocked(DWORD uid, BYTE& blocked);
    WORD Add(const SIgnoreListItem& item);   // an entry already there is updated
    WORD Delete(DWORD uid);                  // no entry: nothing to do, 0
    WORD Update(CIgnoreItemList& items);     // replaces the whole list
    WORD GetList(CIgnoreItemList& items);    // the uid 0 entry included
};

// The server's filter flags as the account import brings them: flag bit 0
// blocks the user (uid 0: everybody outside the contact list). They are kept
// in the ignore list, which the incoming path consults.
class SDBFilter : public SDB {
public:
    WORD Add(DWORD uid, DWORD flags);
};

class SDBAddressBook : public SDB {
public:
    // QR_EXISTS when the user is in the address book already.
    WORD Add(const ContactListItem& item, const UserInfo& info);
    // Removes the user with everything kept for him (details, key, comment,
    // sounds, contact-list entry); the history stays.
    WORD Delete(DWORD uid);
    WORD Get(CAddressBookList& items);
    WORD IsIn(DWORD uid, BOOL& in);
};

class SDBUserSoundSettings : public SDB {
public:
    // A contact without stored sounds gets the empty list (no event has a file).
    WORD GetUserSoundSettings(DWORD uid, SUserSoundEventList& list);
    WORD GetUserSoundSettings(DWORD uid, SUserSoundEventList* list) { return list ? GetUserSoundSettings(uid, *list) : Result(QR_BAD_ARGUMENT); }
    WORD AddUserSoundSettings(DWORD uid, const SUserSoundEventList& list);
    WORD AddUserSoundSettings(DWORD uid, const SUserSoundEventList* list) { return list ? AddUserSoundSettings(uid, *list) : Result(QR_BAD_ARGUMENT); }
    WORD UpdateUserSoundSettings(DWORD uid, const SUserSoundEventList& list);
    WORD UpdateUserSoundSettings(DWORD uid, const SUserSoundEventList* list) { return list ? UpdateUserSoundSettings(uid, *list) : Result(QR_BAD_ARGUMENT); }
};
