// Typed streams over a channel or a file, and the encrypted stream.
//
// Items are encoded as stream_codec.h says; every item goes out in one
// write. Operators use the channel's own time-out; Read and Write take one.
// Failures throw NetException: a short file or a closed channel NET_BROKEN,
// a text longer than the stream's limit NET_BAD_DATA (nothing is allocated
// for it), and a channel's own codes.
#pragma once

#include "net_channel.h"

#include <afx.h>

#include <memory>

class CFile;
class CryptoKey;
namespace sig { struct Session; }

class SStream {
public:
    // mode: 0 write, 1 read, 2 both, as the caller means it (not enforced).
    SStream(SNetChannel* channel, int mode = 2);
    SStream(CFile* file, int mode = 2);
    virtual ~SStream();
    SStream(const SStream&) = delete;
    SStream& operator=(const SStream&) = delete;

    virtual void Write(const void* buffer, DWORD length, DWORD ms = NET_DEFAULT_TIMEOUT, int flags = 0);
    virtual void Read(void* buffer, DWORD length, DWORD ms = NET_DEFAULT_TIMEOUT, int flags = 0);

    SStream& operator<<(BYTE v);
    SStream& operator<<(char v);
    SStream& operator<<(signed char v);
    SStream& operator<<(WORD v);
    SStream& operator<<(short v);
    SStream& operator<<(DWORD v);
    SStream& operator<<(long v);
    SStream& operator<<(unsigned int v);
    SStream& operator<<(int v);
    SStream& operator<<(const CString& s);
    SStream& operator<<(LPCSTR s);
    SStream& operator<<(const CTime& t);

    SStream& operator>>(BYTE& v);
    SStream& operator>>(char& v);
    SStream& operator>>(signed char& v);
    SStream& operator>>(WORD& v);
    SStream& operator>>(short& v);
    SStream& operator>>(DWORD& v);
    SStream& operator>>(long& v);
    SStream& operator>>(unsigned int& v);
    SStream& operator>>(int& v);
    SStream& operator>>(CString& s);
    SStream& operator>>(CTime& t);

    // A time value is a u32 time_t.
    void WriteTime(time_t t);
    time_t ReadTime();

    // Longest text this stream accepts from the other side (bytes).
    void SetTextLimit(DWORD limit) { m_TextLimit = limit; }
    DWORD GetTextLimit() const { return m_TextLimit; }

    SNetChannel* GetChannel() const { return m_pChannel; }
    CFile* GetFile() const { return m_pFile; }
    int GetMode() const { return m_Mode; }

protected:
    void PutU32(DWORD v);
    DWORD GetU32();

    SNetChannel* m_pChannel;
    CFile* m_pFile;
    int m_Mode;
    DWORD m_TextLimit;
};

// The same items in authenticated records (AES-256-GCM, record_codec.h),
// keyed by the key objects' traffic keys: writes with the send key's
// sending direction, reads with the receive key's receiving one. Nothing
// is buffered on the way out and nothing is read ahead, so raw channel
// reads and writes may come between items; any number of streams over the
// same keys continue one sequence. A failed record ends the stream's
// direction for good (NET_BROKEN), for every stream over those keys.
class RC4Stream : public SStream {
public:
    RC4Stream(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* recvKey);
    RC4Stream(SNetChannel* channel, CryptoKey& sendKey, CryptoKey& recvKey);
    ~RC4Stream() override;

    void Write(const void* buffer, DWORD length, DWORD ms = NET_DEFAULT_TIMEOUT, int flags = 0) override;
    void Read(void* buffer, DWORD length, DWORD ms = NET_DEFAULT_TIMEOUT, int flags = 0) override;

private:
    void ReadRecord(const NetDeadline& dl);
    void ReadPart(void* p, DWORD n, const NetDeadline& dl, bool started);

    std::shared_ptr<sig::Session> m_Out;
    std::shared_ptr<sig::Session> m_In;
};
