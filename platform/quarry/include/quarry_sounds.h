// Event sounds: which .wav file of the program's sound folder plays for which
// event. The global list lives in the registry (VTXSoundEventList), each
// contact's own list in the database (SUserSoundEventList).
#pragma once

#include <afx.h>
#include <vector>

class SStream;

// Event indexes of the lists.
enum {
    SOUND_SYSTEM_MESSAGE = 0,
    SOUND_CONTACT_ONLINE = 1,
    SOUND_MESSAGE = 2,
    SOUND_CHAT_REQUEST = 3,
    SOUND_FILE_TRANSFER = 4,
    SOUND_OTHER_EVENT = 5,
    SOUND_VOICE_CHAT = 6,
    SOUND_VOICE_MESSAGE = 7,
    SOUND_MAIL = 8,
    SOUND_CONNECTED = 9,
    SOUND_DISCONNECTED = 10,
    SOUND_EVENT_COUNT = 11
};

// Tessel string of the first event name (event i: kSoundEventNameBase + i).
constexpr int kSoundEventNameBase = 800;

struct SSoundEvent {
    SSoundEvent() : m_dwEventType(0) {}
    CString m_strFileName;   // a bare file name inside the sound folder, or empty
    CString m_strEventName;
    DWORD m_dwEventType;     // the event index
};

class SSoundEventList {
public:
    SSoundEventList();
    SSoundEventList(const SSoundEventList& other);
    SSoundEventList& operator=(const SSoundEventList& other);
    virtual ~SSoundEventList();

    int GetCount() const { return int(m_events.size()); }
    SSoundEvent* GetEventSound(int index);          // NULL outside the list
    const SSoundEvent* GetEventSound(int index) const;
    // A name with a folder part, a drive or ".." is refused (FALSE).
    BOOL SetFileNameAt(int index, LPCSTR fileName);
    void Add(const SSoundEvent& event);
    void RemoveAll();
    // Every event of the program, with its default sound file.
    void InitDefault();
    // Plays the event's file from the sound folder, asynchronously; FALSE
    // when the event has no file or it cannot be played.
    BOOL PlayEventSound(int index) const;

    // A name that may stand for a file of the sound folder.
    static BOOL IsPlainFileName(LPCSTR name);
    static CString DefaultFileName(int event);
    static CString EventName(int event);

protected:
    std::vector<SSoundEvent> m_events;
};

// A contact's own sounds. A new list holds every event with no file, so the
// global sound plays until the user picks one.
class SUserSoundEventList : public SSoundEventList {
public:
    SUserSoundEventList();
    void InitEmpty();

    // Stream form: int count, then per event: file name, event name, DWORD type.
    void Write(SStream& s) const;
    // Replaces the entries; more than kMaxEvents entries or a bad name throws
    // the stream's exception class through SStream's own checks.
    void Read(SStream& s);

    enum { kMaxEvents = 64 };
};

// The global event sounds, kept in the registry below the product key.
class VTXSoundEventList : public SSoundEventList {
public:
    // Defaults, then every stored file name over them.
    BOOL Restore();
    BOOL Store() const;
};
