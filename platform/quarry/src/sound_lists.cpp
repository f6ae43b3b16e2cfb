// Event sound lists: entries, defaults, playing, and the global list in the
// registry.
#include "quarry_sounds.h"

#include <mmsystem.h>
#include <tessel.h>

#include "qfiles.h"
#include "qpaths.h"
#include "qreg.h"

namespace {

const char* const kDefaultFiles[SOUND_EVENT_COUNT] = {
    "System.wav", "Online.wav", "Message.wav", "Chat.wav", "File.wav", "Event.wav",
    "VoiceChat.wav", "VoiceMessage.wav", "Mail.wav", "Connected.wav", "Disconnected.wav"};

const char kSoundsKey[] = "Sounds";

}  // namespace

SSoundEventList::SSoundEventList() {}
SSoundEventList::SSoundEventList(const SSoundEventList& other) : m_events(other.m_events) {}
SSoundEventList& SSoundEventList::operator=(const SSoundEventList& other) {
    m_events = other.m_events;
    return *this;
}
SSoundEventList::~SSoundEventList() {}

SSoundEvent* SSoundEventList::GetEventSound(int index) {
    return index >= 0 && index < GetCount() ? &m_events[size_t(index)] : NULL;
}

const SSoundEvent* SSoundEventList::GetEventSound(int index) const {
    return index >= 0 && index < GetCount() ? &m_events[size_t(index)] : NULL;
}

BOOL SSoundEventList::IsPlainFileName(LPCSTR name) { return qfiles::IsPlainName(name); }

BOOL SSoundEventList::SetFileNameAt(int index, LPCSTR fileName) {
    SSoundEvent* e = GetEventSound(index);
    if (!e) return FALSE;
    if (fileName && *fileName && !IsPlainFileName(fileName)) return FALSE;
    e->m_strFileName = fileName ? fileName : "";
    return TRUE;
}

void SSoundEventList::Add(const SSoundEvent& event) { m_events.push_back(event); }

void SSoundEventList::RemoveAll() { m_events.clear(); }

CString SSoundEventList::DefaultFileName(int event) {
    return event >= 0 && event < SOUND_EVENT_COUNT ? CString(kDefaultFiles[event]) : CString();
}

CString SSoundEventList::EventName(int event) {
    CString name = GetStrByID(kSoundEventNameBase + event);
    if (name.IsEmpty()) name.Format("Event %d", event);
    return name;
}

void SSoundEventList::InitDefault() {
    m_events.clear();
    for (int i = 0; i < SOUND_EVENT_COUNT; ++i) {
        SSoundEvent e;
        e.m_strFileName = DefaultFileName(i);
        e.m_strEventName = EventName(i);
        e.m_dwEventType = DWORD(i);
        m_events.push_back(e);
    }
}

BOOL SSoundEventList::PlayEventSound(int index) const {
    const SSoundEvent* e = GetEventSound(index);
    if (!e || e->m_strFileName.IsEmpty() || !IsPlainFileName(e->m_strFileName)) return FALSE;
    CString path = qfiles::Join(qpaths::SoundFolder(), e->m_strFileName);
    if (!qfiles::FileExists(path)) return FALSE;
    return PlaySoundA(path, NULL, SND_ASYNC | SND_FILENAME | SND_NODEFAULT);
}

SUserSoundEventList::SUserSoundEventList() { InitEmpty(); }

void SUserSoundEventList::InitEmpty() {
    InitDefault();
    for (SSoundEvent& e : m_events) e.m_strFileName.Empty();
}

BOOL VTXSoundEventList::Restore() {
    InitDefault();
    for (int i = 0; i < GetCount(); ++i) {
        CString name, file;
        name.Format("Event%d", i);
        // A stored name that is no plain file name is not taken.
        if (qreg::ReadString(kSoundsKey, name, file) && (file.IsEmpty() || IsPlainFileName(file)))
            m_events[size_t(i)].m_strFileName = file;
    }
    return TRUE;
}

BOOL VTXSoundEventList::Store() const {
    BOOL ok = TRUE;
    for (int i = 0; i < GetCount(); ++i) {
        CString name;
        name.Format("Event%d", i);
        ok = qreg::WriteString(kSoundsKey, name, m_events[size_t(i)].m_strFileName) && ok;
    }
    return ok;
}
