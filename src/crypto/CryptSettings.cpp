// _vmSymSettings, _vmCryptContext and their parts.
#include "crypto/CryptSettings.h"

#include <cstring>
#include <new>

#include "crypto/PassPhrase.h"

namespace velmora {

// ---- _vmSymSettings ----

_vmSymSettings::_vmSymSettings()
    : m_cipherMode(0),
      m_paddingScheme(0),
      m_keyLength(256),
      m_ivLength(0),
      m_initialCounter(0),
      m_rc2EffectiveKeyLength(128),
      m_arc4Drop1536(false)
{
    // The destructor has an empty body, so the wiping of key and IV rests on this flag of the two
    // buffers.
    m_secretKey.setSecure(true);
    m_iv.setSecure(true);
}

_vmSymSettings::~_vmSymSettings() {}

// Only the number is rounded and stored; the bytes in m_secretKey are neither cut nor extended to
// match it.
int _vmSymSettings::setKeyLength(int bits, int cipherId)
{
    int r = bits;
    switch (cipherId) {
    case 2:
    case 4:
        // Rounds up to the next key size, with 256 as the ceiling: 160 becomes 192 and 200 becomes
        // 256.
        r = bits > 192 ? 256 : (bits > 128 ? 192 : 128);
        break;
    case 3:
    case 6:
        if (bits > 448) {
            r = 448;
        } else {
            // Rounds down to whole bytes: 100 becomes 96. A request of 20 gives 16 here and is
            // then raised to the minimum of 32.
            r = (bits / 8) * 8;
            if (r < 32) r = 32;
        }
        break;
    case 7:
    case 777:
        // Rounds down to a DES form, with 56 as the floor: 128 becomes 112 and 64 becomes 56.
        r = bits < 112 ? 56 : (bits < 168 ? 112 : 168);
        break;
    default:
        break;
    }
    m_keyLength = r;
    return r;
}

void _vmSymSettings::setKeyByNullTerminated(const char *passPhrase)
{
    m_secretKey.secureClear();
    PassPhrase::str2Key(passPhrase ? passPhrase : "", m_secretKey);
}

void _vmSymSettings::setIV(const DataBuffer &iv) { setIV2(iv.getData2(), iv.getSize()); }

// The old IV is wiped before the new bytes are read, so iv must not point into m_iv. A 12-byte IV
// leaves m_ivLength at 12 while m_iv holds 16 bytes, the last four zero; the true length is
// therefore in m_ivLength, not in the buffer size.
void _vmSymSettings::setIV2(const unsigned char *iv, unsigned int n)
{
    m_iv.secureClear();
    if (!iv) return;
    m_ivLength = n;
    if (!m_iv.append(iv, n)) return;
    if (n < 16) m_iv.appendCharN(0, 16 - n);
}

// Extends m_iv but never shortens it, and leaves m_ivLength alone. The pointer is into m_iv
// itself, so it must not be used after the IV is replaced or grown.
unsigned char *_vmSymSettings::getIv32(unsigned int n)
{
    if (n < 2) return nullptr;
    if (m_iv.getSize() < n && !m_iv.appendCharN(0, n - m_iv.getSize())) return nullptr;
    return m_iv.getData2();
}

unsigned char *_vmSymSettings::getIv64(unsigned int n) { return getIv32(n); }

// The other object must be a different one: key and IV are emptied here before the source is read,
// so copying an object onto itself would lose both.
void _vmSymSettings::copySymSettings(const _vmSymSettings &other)
{
    m_keyLength = other.m_keyLength;
    m_cipherMode = other.m_cipherMode;
    m_paddingScheme = other.m_paddingScheme;
    m_rc2EffectiveKeyLength = other.m_rc2EffectiveKeyLength;
    m_secretKey.secureClear();
    m_secretKey.append(other.m_secretKey);
    m_iv.secureClear();
    m_iv.append(other.m_iv);
}

// ---- CtrModeContext ----

CtrModeContext::CtrModeContext() { resetCtrModeContext(); }

CtrModeContext::~CtrModeContext() { resetCtrModeContext(); }

void CtrModeContext::initCtrContext(const unsigned char *iv, unsigned int ivLen, unsigned int blockSize)
{
    (void)blockSize;
    // The cap of 32 keeps the copy inside m_ctrBlock. An 8-byte IV sets only bytes 0 to 7, so a
    // zero tail needs resetCtrModeContext beforehand.
    if (iv && ivLen) memcpy(m_ctrBlock, iv, ivLen < 32 ? ivLen : 32);
    // Keystream left from an earlier key or IV must not be used with the new counter; position 0
    // makes the next byte start a fresh block.
    DataBuffer::secureZero(m_ctrKeystream, sizeof(m_ctrKeystream));
    m_ctrPos = 0;
}

void CtrModeContext::resetCtrModeContext()
{
    DataBuffer::secureZero(m_ctrBlock, sizeof(m_ctrBlock));
    DataBuffer::secureZero(m_ctrKeystream, sizeof(m_ctrKeystream));
    m_ctrPos = 0;
}

// ---- _vmArc4Context ----

_vmArc4Context::_vmArc4Context() { resetArcModeContext(); }

_vmArc4Context::~_vmArc4Context() { resetArcModeContext(); }

// An all-zero m_S is not a permutation, so the state has to be keyed again before it can give a
// usable keystream.
void _vmArc4Context::resetArcModeContext()
{
    DataBuffer::secureZero(m_S, sizeof(m_S));
    m_i = 0;
    m_j = 0;
}

// ---- GCM parts ----

_vmGcmContextTables::_vmGcmContextTables() { wipe(); }

_vmGcmContextTables::~_vmGcmContextTables() { wipe(); }

void _vmGcmContextTables::wipe()
{
    // Serial 0 stands for no key, so the emptied material cannot pass for that of a real key.
    m_keySerial = 0;
    DataBuffer::secureZero(m_h, sizeof(m_h));
    DataBuffer::secureZero(m_hPow, sizeof(m_hPow));
    DataBuffer::secureZero(m_hKar, sizeof(m_hKar));
    m_clmul = false;
}

_vmGcmContext::_vmGcmContext() : m_tables(nullptr) { wipeState(); }

// wipeState does not reach the tables; deleting them runs their own destructor, which wipes them
// before the memory is released.
_vmGcmContext::~_vmGcmContext()
{
    wipeState();
    delete m_tables;
}

bool _vmGcmContext::ensureTables()
{
    if (!m_tables) m_tables = new (std::nothrow) _vmGcmContextTables();
    return m_tables != nullptr;
}

// m_tables is left alone on purpose of reuse: its material belongs to the key, not to the message.
// Phase 0 puts the state back at the IV step, ready for the next message.
void _vmGcmContext::wipeState()
{
    DataBuffer::secureZero(m_H, 16);
    DataBuffer::secureZero(m_X, 16);
    DataBuffer::secureZero(m_Y, 16);
    DataBuffer::secureZero(m_Y0, 16);
    DataBuffer::secureZero(m_buf, 16);
    m_ivMode = 0;
    m_phase = 0;
    m_bufLen = 0;
    m_aadBits = 0;
    m_textBits = 0;
}

// ---- _vmCryptContext ----

_vmCryptContext::_vmCryptContext()
{
    // These plain arrays have no constructor of their own, unlike the ARC4, counter and GCM parts,
    // which clear themselves.
    memset(m_chainIv, 0, sizeof(m_chainIv));
    memset(m_chachaState, 0, sizeof(m_chachaState));
    m_pending.setSecure(true);
}

_vmCryptContext::~_vmCryptContext()
{
    DataBuffer::secureZero(m_chainIv, sizeof(m_chainIv));
    DataBuffer::secureZero(m_chachaState, sizeof(m_chachaState));
}

// Asks for 16 IV bytes even when the block size is 8, which may zero-extend the IV in settings. If
// the buffer cannot grow, the chaining register keeps its former bytes and the caller is not told.
void _vmCryptContext::loadInitialIv(int blockSize, _vmSymSettings &settings)
{
    if (blockSize != 16 && blockSize != 8) return;
    const unsigned char *iv = settings.getIv64(16);
    if (!iv) return;
    memcpy(m_chainIv, iv, (size_t)blockSize);
}

void _vmCryptContext::resetContext()
{
    DataBuffer::secureZero(m_chainIv, sizeof(m_chainIv));
    m_pending.secureClear();
    m_arc4.resetArcModeContext();
    m_ctr.resetCtrModeContext();
}

} // namespace velmora
