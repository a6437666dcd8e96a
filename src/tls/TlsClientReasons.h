// The connect fail reasons the client handshakes report in SocketParams (TLS 1.0 to 1.2 and
// TLS 1.3 alike), in one place so that both give the same code for the same failure.
#pragma once

namespace velmora {
namespace tlsclient {

enum : unsigned {
    kReasonInternal = 100,
    kReasonSendHello = 101,
    kReasonUnexpectedMessage = 102,
    kReasonReadHello = 103,
    kReasonMajorVersion = 105,
    kReasonVersion = 107,
    kReasonRead = 109,
    kReasonSendCert = 110,
    kReasonSendCke = 111,
    kReasonClientKey = 112,
    kReasonSendCertVerify = 113,
    kReasonSendCcs = 114,
    kReasonSendFinished = 115,
    kReasonBadFinished = 116,
    kReasonKeys = 127
};

} // namespace tlsclient
} // namespace velmora
