// Conferences at the stand-in (code 60), kept in SQLite (conferences.db in
// the data folder): create, invite, join, leave and text as the client's
// conference requests ask, the pushes they cause (6 a line, 7 an
// invitation, 8 members, 9 closed), and members who become unreachable
// when their session ends.
//
// Every refusal is answered with the one value kConferenceRefused (never 2
// or 6, which the client reads as a stream failure and as cancelled); a
// join or text to a closed conference gets 58.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <vector>

class SHub;
class SClientConn;

constexpr uint16_t kConferenceRefused = 7;

// The request's reply content goes to reply.
void ServeConference(SHub& hub, SClientConn& asker, const BYTE* body, size_t length, std::vector<BYTE>& reply);
// A logout naming the conferences whose windows were open (count ids of 16
// bytes): there the user is unreachable; in every other conference he had
// joined, he has left.
void ConferenceLogout(SHub& hub, DWORD uid, const BYTE* ids, size_t count);
// A session lost without a logout: the user is unreachable wherever he had joined.
void ConferenceSessionLost(SHub& hub, DWORD uid);
