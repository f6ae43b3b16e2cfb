/*
 * Answers a peer with one picture file, loaded whole into memory before the first byte goes out.
 * Execute settles the path, ReadPicture loads and checks the file, and the size and data then go
 * through one RC4Stream. ReadPicture turns its failures into an empty vector, which Execute sends
 * as size 0.
 */
#include "requests/send_picture_request.h"

#include <afxfile.h>
#include <net_stream.h>
#include <quarry_paths.h>
#include <quarry_records.h>
#include <stream_codec.h>

#include <vector>

#include "wire/picture_format.h"

SSendPictureRequest::SSendPictureRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid,
                                         HWND owner)
    : SIncomingRequest(channel, sendKey, receiveKey, uid, owner), m_WriteTimeout(kWriteTimeout), m_Sent(0) {}

namespace {

// The whole file when it is a picture within the bound; else empty.
std::vector<BYTE> ReadPicture(const CString& path) {
    std::vector<BYTE> data;
    if (path.IsEmpty()) return data;
    HANDLE f = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return data;
    LARGE_INTEGER size = {};
    if (::GetFileSizeEx(f, &size) && size.QuadPart > 0 && size.QuadPart <= PictureParam::kMaxSize) {
        data.resize((size_t)size.QuadPart);
        DWORD got = 0;
        // A short read drops everything, so the size sent first matches the bytes that follow it.
        if (!::ReadFile(f, data.data(), (DWORD)data.size(), &got, NULL) || got != data.size()) data.clear();
    }
    ::CloseHandle(f);
    if (picture_format::Sniff(data.data(), data.size()) == picture_format::NONE) data.clear();
    return data;
}

}  // namespace

void SSendPictureRequest::Execute() {
    m_Sent = 0;
    if (m_pChannel == NULL) {
        m_Status = TX_BROKEN;
        return;
    }
    CString path = m_Path;
    // The lookup runs only when m_Path is empty; if it fails, the path is emptied again and
    // ReadPicture returns nothing.
    if (path.IsEmpty() && GetVTXPath(path, VTX_PATH_OWN_PICTURE, 0, 0) != 0) path.Empty();
    std::vector<BYTE> data = ReadPicture(path);
    RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
    BYTE raw[4];
    tether::store_u32(raw, (DWORD)data.size());
    s.Write(raw, sizeof raw, m_WriteTimeout);
    // An empty vector skips the loop; 70000 bytes would go out as 65536 and then 4464.
    for (size_t done = 0; done < data.size();) {
        size_t n = data.size() - done < kChunk ? data.size() - done : kChunk;
        s.Write(data.data() + done, (DWORD)n, m_WriteTimeout);
        done += n;
    }
    m_Sent = (DWORD)data.size();
}
