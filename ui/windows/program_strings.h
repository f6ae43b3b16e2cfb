// Texts of the start-up failures and the program's caption (Tessel's table).
#pragma once

enum {
    IDS_KEYFILE_EXPORTED = 425,
    IDS_KEYFILE_EXPORT_FAILED = 426,
    IDS_KEYFILE_IMPORT_FAILED = 701,
    IDS_CRYPTO_INIT_FAILED = 710,
    IDS_SOCKETS_INIT_FAILED = 711,
    IDS_DB_INIT_FAILED = 712,
    IDS_CAPTION = 713,
    IDS_SERVER_KEY_MISSING = 10195,
};
