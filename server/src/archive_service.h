// The stand-in's archive (request code 64): a tree of folders per user
// (folder 0 is the root) with files in it, a quota, chunked uploads whose
// handles survive a lost connection, chunked downloads, and the sharing
// lists that let other users look into an archive (read only). Content is
// kept under the stand-in's own ids, never under a name a client chose.
//
// Isolation: kinds 1, 5 and 7 need the owner or a user on the owner's
// sharing list; kinds 2 to 4, 6 and 8 to 13 only touch the asker's own
// folders, files and handles; 14 to 16 only the asker's own UID. Anything
// else, guessed ids and names included, is answered 59 (the same answer
// whether or not the thing exists).
//
// A download is read only in the session that began it; every chunk checks
// that its reader may still read the owner's archive; a change of the
// owner's sharing list, the end of the session and --archive-idle MS of
// idleness (default 300000) end it.
//
// With --archive-cold MS a download is first answered 61 and the notice
// (push 65, flag 1) follows after MS; with --archive-cold-fail the notice
// says the file cannot be read (flag 0) and the file stays cold.
//
// With --archive-hostile every reply is status 0 followed by what breaks
// the kind's format: counts far above what follows, n = -1, chunk sizes of
// 0 or past a packet, chunk lengths above the chunk size, cut bodies.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

class SHub;
class SClientConn;

// Statuses of the archive's replies besides 0, 59, 60 and 61; never 2 or 6,
// which the client reads as a stream failure and as cancelled.
enum ArchiveResult : WORD {
    ARCHIVE_FULL = 70,      // the quota cannot take it
    ARCHIVE_INVALID = 71,   // a body, name, offset or length out of its bounds
    ARCHIVE_FAILED = 72,    // the stand-in's own store failed
};

void ServeArchive(SHub& hub, SClientConn& asker, const BYTE* body, size_t length, std::vector<BYTE>& reply);
// asker's session ended: its open downloads end with it.
void ArchiveSessionEnded(const SClientConn& session);
