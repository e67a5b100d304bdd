// Records and an authorization for the attachment transfer tests: a valid chunk of each kind
// (bytes that follow the chunk rules, digest computed), a valid reuse question, and a provider
// whose bearer state the test sets and which counts the 401 reports it receives.
#pragma once

#include "kit/attachment/attachment_records.h"
#include "kit/auth/enrollment_authorization_provider.h"

#include <QByteArray>
#include <QString>

namespace vesk::kit::testing {

inline constexpr char kTransferDevice[] = "0d0d0d0d-0000-4000-8000-00000000000d";
inline constexpr char kTransferAttachment[] = "00112233445566778899aabbccddeeff";
inline constexpr char kTransferToken[] = "attachment-token-a";

class CountingAuthorization : public EnrollmentAuthorizationProvider {
public:
    BearerAuthorization bearerAuthorization() override;
    RefusedAuthorization authorizationState() override;
    bool bindDevice(const QString&, const QString&) override { return true; }

    BearerState state = BearerState::Available;
    QString token = QString::fromLatin1(kTransferToken);
    int unauthorizedReports = 0;
};

// `length` bytes of a pattern seeded by `seed`.
QByteArray chunkBytes(qsizetype length, char seed);

AttachmentDownloadChunk downloadChunk(std::uint32_t index = 0, const QString& attachmentId = kTransferAttachment);
// Chunk `index` of a `plaintextSize`-byte attachment, with bytes of the right length.
AttachmentUploadChunk uploadChunk(std::uint64_t plaintextSize = 262145, std::uint32_t index = 1,
                                  const QString& attachmentId = kTransferAttachment);
AttachmentReuseRequest reuseRequest(std::uint64_t plaintextSize = 262145,
                                    const QString& attachmentId = kTransferAttachment);

}  // namespace vesk::kit::testing
