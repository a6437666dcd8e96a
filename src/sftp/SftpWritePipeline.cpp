/*
 * Keeps the ids and lengths of outstanding WRITEs in a ring, oldest at m_head, and decides when
 * the next may go. sent() fills a slot and sets the reason to wait, reply() frees the oldest slot,
 * and maySend() lifts the wait.
 */
#include "sftp/SftpWritePipeline.h"

namespace velmora {

SftpWritePipeline::SftpWritePipeline(unsigned int ahead, unsigned int chunk)
    : m_ahead(ahead < 1 || ahead > kMaxInFlight ? kMaxInFlight : ahead)
{
    // Held at the largest value, since a sum that wrapped would make a tiny window look large
    // enough.
    m_need = chunk > 0xFFFFFFFFu - kWindowSlack ? 0xFFFFFFFFu : chunk + kWindowSlack;
    m_lowMark = m_ahead > 2 ? 2 : 0;
    for (unsigned int i = 0; i < kMaxInFlight; ++i)
        m_ids[i] = m_lens[i] = 0;
}

bool SftpWritePipeline::maySend(unsigned int window)
{
    if (m_inFlight >= m_ahead)
        return false;
    if (m_wait == kForReplies && m_inFlight > m_lowMark)
        return false;
    if (m_wait == kForWindow && window < m_need && m_inFlight > m_lowMark)
        return false;
    m_wait = kNone;
    return true;
}

bool SftpWritePipeline::sent(unsigned int id, unsigned int len, unsigned int window)
{
    if (m_sent > 0 && m_inFlight == 0)
        ++m_sentIntoEmpty;
    ++m_sent;
    if (m_inFlight >= kMaxInFlight)
        return false; // not reached: maySend keeps the table from overflowing
    const unsigned int slot = (m_head + m_inFlight) % kMaxInFlight;
    m_ids[slot] = id;
    m_lens[slot] = len;
    ++m_inFlight;
    if (m_inFlight >= m_ahead) {
        m_wait = kForReplies;
        return false;
    }
    if (window < m_need) {
        m_wait = kForWindow;
        ++m_windowWaits;
        return true;
    }
    return false;
}

SftpWritePipeline::Match SftpWritePipeline::reply(unsigned int id, unsigned int &len)
{
    len = 0;
    if (m_inFlight == 0)
        return kOutOfStep;
    // The signed difference works across wraparound: with 2 at the head, id 0xFFFFFFFF gives 3 and
    // is dropped, while id 4 gives -2 and is out of step.
    if (id != m_ids[m_head])
        return (int)(m_ids[m_head] - id) > 0 ? kDropped : kOutOfStep;
    len = m_lens[m_head];
    m_head = (m_head + 1) % kMaxInFlight;
    --m_inFlight;
    return kTaken;
}

} // namespace velmora
