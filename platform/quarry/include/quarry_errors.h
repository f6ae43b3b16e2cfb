// Results of the database calls: 0 is success, anything else an error whose
// text SDB::GetErrorString gives (Tessel strings 10000 + code; 53 shares the
// text of QR_NO_FOLDER_TEXT).
#pragma once

enum QuarryResult : unsigned short {
    QR_OK = 0,
    QR_NOT_OPEN = 1,        // no database is open (no active account)
    QR_OPEN_FAILED = 2,     // the database cannot be opened or created
    QR_IO = 3,              // a read or write failed
    QR_CORRUPT = 4,         // a database file is damaged
    QR_NO_ACCOUNT = 5,      // Init: no account registered yet (start-up goes on)
    QR_BUSY = 6,            // the database stayed locked by another task
    QR_NO_DATA = 7,         // the item has no data
    QR_NOT_FOUND = 8,       // no such record
    QR_EXISTS = 9,          // the record exists already
    QR_BAD_ARGUMENT = 10,   // a value the call cannot take
    QR_BAD_KIND = 11,       // this kind of event is not kept
    QR_DISK_FULL = 12,
    QR_TOO_LARGE = 13,      // a value beyond its bound
    QR_BAD_NAME = 14,       // a name or path that may not be used
    QR_CREATE_DIR = 15,     // a folder could not be made
    QR_DELETE = 16,         // a file or folder could not be deleted
    QR_PROTECT = 17,        // protecting or unprotecting a secret failed
    QR_NOT_EMPTY = 18,      // the group still holds contacts
    QR_NO_FOLDER_TEXT = 19, // text slot of QR_NO_FOLDER
    QR_MAIL = 20,           // the mail could not be handed to the mail program
    QR_NEWER_FORMAT = 21,   // the database was made by a newer version
    QR_NO_FOLDER = 53,      // the folder (or file) does not exist
};

// Tessel string of the first error text; code n uses kQuarryErrorTextBase + n.
constexpr int kQuarryErrorTextBase = 10000;
constexpr int kQuarryErrorTextLast = 10021;
