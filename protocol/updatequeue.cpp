#include "protocol/updatequeue.h"

#include <algorithm>
#include <memory>

#include "protocol/audiodata.h"
#include "protocol/command.h"

size_t gImageSize = 0;
int gBlockCount = 0;

namespace {
void Append(CCommand& command, std::unique_ptr<CSendData> pFrame, int nKind, int nStep) {
    pFrame->SetKind(nKind);
    pFrame->SetStep(nStep);
    pFrame->SetToSend(1);
    command.AddSendData(std::move(pFrame));
}
}  // namespace

int BuildUpdateQueue(CCommand& command, CAudioData& audio, const uint8_t* pImage, size_t nSize) {
    if (nSize > UPDATE_IMAGE_MAX || (!pImage && nSize > 0))
        return 0;
    const size_t nBlockSize = static_cast<size_t>(UPDATE_BLOCK_SIZE);
    const int nBlocks = static_cast<int>((nSize + nBlockSize - 1) / nBlockSize);

    // One lock for the whole build: a send tick never sees a queue without its END.
    auto lock = command.Lock();
    gBlockCount = nBlocks;
    Append(command, audio.MakeUpdateStart(), KIND_UPDATE_START, 0);
    for (int k = 1; k <= nBlocks; ++k) {
        const size_t nOffset = static_cast<size_t>(k - 1) * nBlockSize;
        const size_t nLen = std::min(nBlockSize, nSize - nOffset);
        const auto wLen = static_cast<uint16_t>(nLen);
        Append(command, audio.MakeUpdateDataHead(wLen), KIND_UPDATE_DATAHEAD, k);
        // The last report of a short block carries only what is left; the report is zero-filled
        // when it is written.
        for (size_t j = 0; j < nLen; j += UPDATE_CHUNK_SIZE) {
            const size_t nChunk = std::min(static_cast<size_t>(UPDATE_CHUNK_SIZE), nLen - j);
            Append(command, CSendData::FromBytes(pImage + nOffset + j, static_cast<int>(nChunk)), KIND_UPDATE_NORMAL,
                   k);
        }
        Append(command, audio.MakeUpdateDataEnd(wLen), KIND_UPDATE_DATAEND, k);
    }
    Append(command, audio.MakeUpdateEnd(), KIND_UPDATE_END, nBlocks + 1);
    return nBlocks + 1;
}
