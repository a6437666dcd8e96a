// Pkcs11Token: smart cards and tokens through a PKCS#11 module (a card vendor's, OpenSC's,
// softhsm2's) that the application names with VmSettings::setSmartCardModule. The module is
// loaded with dlopen and initialised (with operating-system locking) on first use, and stays
// loaded for the rest of the process; a module that changes is loaded beside the earlier one.
//
// A token is named by its label (trailing blanks of the 32-character field removed): the
// labels stand where the Windows smart-card providers' names stand for the certificate
// object. What is read: the tokens present, the first X.509 certificate object of a token,
// and whether the user PIN opens the token that holds a given certificate. Nothing is written
// to a token and no key operation is made through it.
#pragma once

namespace velmora {

class DataBuffer;
class ExtPtrArraySb;
class LogBase;
class XString;

class Pkcs11Token {
public:
    // Whether the application named a module.
    static bool moduleConfigured();
    // The labels of the tokens present, in slot order; false (reason logged) when the module
    // cannot be loaded or asked.
    static bool tokenLabels(ExtPtrArraySb &labels, LogBase &log);
    // chosen: the token whose label equals preferred (any case), else the first token; false
    // when no token is present.
    static bool chooseToken(XString &preferred, XString &chosen, LogBase &log);
    // The DER of the first X.509 certificate on the token with that label.
    static bool firstCertDer(const char *label, DataBuffer &der, LogBase &log);
    // 1 the PIN opens the token holding a certificate with that DER, 0 it is refused, -1 no
    // such token, no PIN, a locked PIN or another failure.
    static int checkPin(const DataBuffer &certDer, XString &pin, LogBase &log);

private:
    Pkcs11Token() {}
};

} // namespace velmora
