// Quarry: the local database of every account.
#pragma once

#include "quarry_errors.h"
#include "quarry_sdb.h"
#include "quarry_records.h"
#include "quarry_sounds.h"
#include "quarry_stores.h"
#include "quarry_history.h"
#include "quarry_paths.h"
#include "quarry_version.h"
#include "quarry_patch.h"
#include "quarry_filecrypt.h"
