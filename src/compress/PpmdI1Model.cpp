// PPMd variant I: the model (contexts, states, successor creation, order reduction,
// rescaling, SEE, binary contexts, and the restart / cut-off / freeze behaviour when the heap
// is full), following the published algorithm (see PpmdI1.h).
#include <cstring>

#include "compress/PpmdI1.h"
#include "compress/PpmdI1Internal.h"

namespace velmora {

// Predicts each symbol from the contexts formed by the symbols before it, and learns from every
// symbol coded. An Update method takes the coded symbol in m_foundState, raises its frequency in
// m_minContext, and goes on through NextContext or UpdateModel to the context for the next symbol.
// UpdateModel adds the symbol to the longer contexts up to m_maxContext. Raw text grows from the
// bottom of the heap while records lie at or above m_unitsStart, so a successor's address tells
// text from a context. RestoreModelRare takes over when space runs out. StartModelRare must come
// before any of this.
#define I2U(indx) (T.Indx2Units[indx])
// The table is indexed by the unit count less one, so nu must lie between 1 and 128.
#define U2I(nu) (T.Units2Indx[(nu) - 1])
#define U2B(nu) ((uint32_t)(nu) * kPpmdUnitSize)

namespace {
const uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
// RestoreModelRare steps m_restoreMethod from 2 to 3 once it has pruned the model, so a value
// above this constant means the model is already frozen.
const int kFreezeMethod = 2;
const unsigned kMaxStack = 64; // successor stacks; the model's depth never exceeds the order (16)
} // namespace

// Summ holds the mean scaled by 2^Shift: with Shift 3, a value of 5 is stored as 40.
void PpmdI1See2Context::init(unsigned value)
{
    Shift = (uint8_t)(kPpmdPeriodBits - 4);
    Summ = (uint16_t)(value << Shift);
    Count = 7;
}

// Takes the mean out of the sum while returning it: Summ 40 at Shift 3 returns 5 and leaves 35. A
// mean of zero is returned as 1, so an escape never gets an empty share of the range.
unsigned PpmdI1See2Context::getMean()
{
    unsigned r = (unsigned)(Summ >> Shift);
    Summ = (uint16_t)(Summ - r);
    return r + (r == 0);
}

// Lengthens the averaging period in steps. The first change comes after 7 updates, the next after
// 24, 48, 96 and 192 more, until Shift reaches 7 and stays there. Doubling Summ together with the
// step in Shift leaves the mean unchanged.
void PpmdI1See2Context::update()
{
    if (Shift < kPpmdPeriodBits && --Count == 0) {
        Summ = (uint16_t)(Summ << 1);
        Count = (uint8_t)(3 << Shift++);
    }
}

PpmdI1State *PpmdI1Platform::stats(const PpmdI1Context *c) const
{
    return (PpmdI1State *)(void *)(m_heap + c->Stats);
}

PpmdI1Context *PpmdI1Platform::suffix(const PpmdI1Context *c) const { return ctx(c->Suffix); }

// The order is stored before RestartModel, which reads it. Setting m_restoreMethod here also ends
// a frozen state left by an earlier run, which RestartModel alone would not do.
void PpmdI1Platform::StartModelRare(int order, int method)
{
    memset(m_charMask, 0, sizeof(m_charMask));
    m_escCount = m_printCount = 1;
    m_maxOrder = order;
    m_restoreMethod = method;
    RestartModel();
    m_dummySee.Shift = 0xAC; // never updated: above the period bits
    m_dummySee.Summ = 0xAF8F;
    m_dummySee.Count = 0x84;
}

// Rebuilds the model with a single root context that holds all 256 symbols. The root comes from
// the top of the unit area and its states from the bottom.
void PpmdI1Platform::RestartModel()
{
    const PpmdI1Tables &T = ppmdI1Tables();
    for (unsigned i = 0; i < kNumIndexes; ++i) {
        m_freeList[i].Stamp = 0;
        m_freeList[i].Next = 0;
    }
    // Text starts at offset 4, so offset 0 is free to mean "no successor" or "no suffix".
    m_text = m_heap + 4;
    m_hiUnit = m_text + m_size;
    // Dividing first keeps the unit area a whole number of units. A size of 960000 gives 10000 *
    // 84 = 840000 bytes for records and leaves 120000 for text.
    m_loUnit = m_unitsStart = m_hiUnit - m_size / 8 / kPpmdUnitSize * 7 * kPpmdUnitSize;
    m_glueCount = 0;

    m_orderFall = m_maxOrder;
    // A run starts below zero: order 6 gives -7, so seven successes are needed before binSumm sees
    // a run length that is not negative.
    m_runLength = m_initRL = -(m_maxOrder < 12 ? m_maxOrder : 12) - 1;
    m_prevSuccess = 0;

    m_hiUnit -= kPpmdUnitSize;
    m_minContext = m_maxContext = (PpmdI1Context *)(void *)m_hiUnit;
    m_minContext->Suffix = 0;
    m_minContext->NumStats = 255;
    m_minContext->Flags = 0;
    // One for each of the 256 symbols, plus 1 for the escape.
    m_minContext->SummFreq = 256 + 1;
    m_foundState = (PpmdI1State *)(void *)m_loUnit;
    // Two 6-byte states share a 12-byte unit, so 256 states take 128 units.
    m_loUnit += U2B(256 / 2);
    m_minContext->Stats = ref(m_foundState);
    for (unsigned i = 0; i < 256; ++i) {
        PpmdI1State *s = &m_foundState[i];
        s->Symbol = (uint8_t)i;
        s->Freq = 1;
        ppmdSetSuccessor(s, 0);
    }
    // i only moves forward, so later rows divide by a larger number and start closer to
    // kPpmdBinScale. Eight start values repeat across the 64 columns.
    for (unsigned i = 0, m = 0; m < 25; ++m) {
        while (T.QTable[i] == m)
            ++i;
        for (unsigned k = 0; k < 8; ++k) {
            uint16_t val = (uint16_t)(kPpmdBinScale - kInitBinEsc[k] / (i + 1));
            for (unsigned r = 0; r < 64; r += 8)
                m_binSumm[m][k + r] = val;
        }
    }
    // The offset of 3 matches makeEscFreq, which takes its row from QTable[NumStats + 2] - 3.
    for (unsigned i = 0, m = 0; m < 24; ++m) {
        while (T.QTable[i + 3] == m + 3)
            ++i;
        for (unsigned k = 0; k < 32; ++k)
            m_see[m][k].init(2 * i + 5);
    }
}

// Fits the state block to NumStats and recomputes SummFreq and Flags from the states. oldNU must
// be the block's present size in units. A scale of 1 halves the frequencies, rounding up so that 1
// stays 1; 0 leaves them alone. NumStats must be at least 1, as the loop reads a second state
// before it tests the count.
void PpmdI1Platform::pc_refresh(PpmdI1Context &c, unsigned oldNU, unsigned scale)
{
    unsigned i = c.NumStats;
    PpmdI1State *s = (PpmdI1State *)ShrinkUnits(stats(&c), oldNU, (i + 2) >> 1);
    c.Stats = ref(s);
    // SummFreq has 16 bits; in a frozen model a sum of 32768 or more forces the halving before it
    // can wrap.
    if (m_restoreMethod > kFreezeMethod)
        scale |= (c.SummFreq >= (1u << 15));
    // Bit 0x10 is kept, 0x04 survives only with scale 1, and 0x08 is rebuilt: it is set when some
    // symbol is 0x40 or above.
    unsigned flags = (c.Flags & (0x10 + 0x04 * scale)) + 0x08 * (s->Symbol >= 0x40);
    // What is left of SummFreq once every state's old frequency is subtracted is the escape share,
    // which is scaled on its own.
    unsigned escFreq = c.SummFreq - s->Freq;
    unsigned sumFreq = (s->Freq = (uint8_t)((s->Freq + scale) >> scale));
    do {
        escFreq -= (++s)->Freq;
        sumFreq += (s->Freq = (uint8_t)((s->Freq + scale) >> scale));
        flags |= 0x08 * (s->Symbol >= 0x40);
    } while (--i);
    c.SummFreq = (uint16_t)(sumFreq + ((escFreq + scale) >> scale));
    c.Flags = (uint8_t)flags;
}

// Prunes the tree below c, where order is the depth and the root has 0. States whose successor is
// text or missing are dropped, and the others are visited recursively down to m_maxOrder. Returns
// the offset of c, or 0 when c was freed; the caller stores that as its successor, so no state
// keeps pointing at a freed context.
uint32_t PpmdI1Platform::pc_cutOff(PpmdI1Context &c, unsigned order)
{
    PpmdI1State *s;
    if (!c.NumStats) {
        s = ppmdOneState(&c);
        if (ptr(ppmdSuccessor(s)) >= m_unitsStart) {
            if (order < (unsigned)m_maxOrder)
                ppmdSetSuccessor(s, pc_cutOff(*ctx(ppmdSuccessor(s)), order + 1));
            else
                ppmdSetSuccessor(s, 0);
            // A one-symbol context whose successor was a context stays if that survived, or if its
            // own depth is at most 9.
            if (ppmdSuccessor(s) || order <= 9)
                return ref(&c);
        }
        SpecialFreeUnit(&c);
        return 0;
    }
    unsigned tmp = ((unsigned)c.NumStats + 2) >> 1;
    // The block may move, so Stats is stored before any state pointer is taken from it.
    c.Stats = ref(MoveUnitsUp(stats(&c), tmp));
    int i = c.NumStats;
    for (s = stats(&c) + i; s >= stats(&c); s--) {
        // Going from the last state down, dropped states are swapped behind index i. With four
        // states and only the second to drop, i falls from 3 to 2 and the second changes places
        // with the fourth, which was already handled.
        if (ptr(ppmdSuccessor(s)) < m_unitsStart) {
            PpmdI1State *s2 = stats(&c) + (i--);
            ppmdSetSuccessor(s, 0);
            ppmdSwapStates(s, s2);
        } else if (order < (unsigned)m_maxOrder) {
            ppmdSetSuccessor(s, pc_cutOff(*ctx(ppmdSuccessor(s)), order + 1));
        } else {
            ppmdSetSuccessor(s, 0);
        }
    }
    // At order 0 the states are reordered but none is removed, so the root still knows every
    // symbol and searches that end there succeed.
    if (i != c.NumStats && order) {
        c.NumStats = (uint8_t)i;
        s = stats(&c);
        if (i < 0) {
            FreeUnits(s, tmp);
            SpecialFreeUnit(&c);
            return 0;
        }
        if (i == 0) {
            c.Flags = (uint8_t)((c.Flags & 0x10) + 0x08 * (s->Symbol >= 0x40));
            *ppmdOneState(&c) = *s;
            FreeUnits(s, tmp);
            // Brings the frequency down to the range of a one-symbol context: 124 becomes 16, and
            // 1 stays 1.
            ppmdOneState(&c)->Freq = (uint8_t)(((unsigned)ppmdOneState(&c)->Freq + 11) >> 3);
        } else {
            pc_refresh(c, tmp, c.SummFreq > 16 * i);
        }
    }
    return ref(&c);
}

// Prunes for the freeze: clears successors that point into the text, then frees one-symbol
// contexts left without a successor if their suffix is also one-symbol or already freed. Deeper
// contexts are handled first, so a chain can vanish from its far end. Contexts with several
// symbols keep all their states.
uint32_t PpmdI1Platform::pc_removeBinConts(PpmdI1Context &c, unsigned order)
{
    PpmdI1State *s;
    if (!c.NumStats) {
        s = ppmdOneState(&c);
        if (ptr(ppmdSuccessor(s)) >= m_unitsStart && order < (unsigned)m_maxOrder)
            ppmdSetSuccessor(s, pc_removeBinConts(*ctx(ppmdSuccessor(s)), order + 1));
        else
            ppmdSetSuccessor(s, 0);
        // The suffix may already be freed (several successors can share it): a freed unit
        // carries the all-ones stamp, so its flags byte reads 0xFF.
        if (!ppmdSuccessor(s) && (!suffix(&c)->NumStats || suffix(&c)->Flags == 0xFF)) {
            FreeUnits(&c, 1);
            return 0;
        }
        return ref(&c);
    }
    for (s = stats(&c) + c.NumStats; s >= stats(&c); s--) {
        if (ptr(ppmdSuccessor(s)) >= m_unitsStart && order < (unsigned)m_maxOrder)
            ppmdSetSuccessor(s, pc_removeBinConts(*ctx(ppmdSuccessor(s)), order + 1));
        else
            ppmdSetSuccessor(s, 0);
    }
    return ref(&c);
}

// Undoes a half-finished UpdateModel and then makes room as m_restoreMethod asks. c1 is the first
// context on the suffix chain from m_maxContext that has not yet received the new symbol; those
// before it have.
void PpmdI1Platform::RestoreModelRare(PpmdI1Context *c1, PpmdI1Context *fSuccessor)
{
    PpmdI1Context *c;
    ++m_restores;
    m_text = m_heap + 4;
    for (c = m_maxContext; c != c1; c = suffix(c)) {
        // UpdateModel appends the new symbol as the last state, so lowering the count by one
        // removes it again.
        if (--(c->NumStats) == 0) {
            PpmdI1State *s = stats(c);
            c->Flags = (uint8_t)((c->Flags & 0x10) + 0x08 * (s->Symbol >= 0x40));
            *ppmdOneState(c) = *s;
            SpecialFreeUnit(s);
            ppmdOneState(c)->Freq = (uint8_t)(((unsigned)ppmdOneState(c)->Freq + 11) >> 3);
        } else {
            // NumStats is already one lower here, so the old block size is (NumStats + 3) >> 1
            // instead of the usual + 2.
            pc_refresh(*c, (c->NumStats + 3) >> 1, 0);
        }
    }
    // These contexts did not get the symbol. Raising SummFreq without raising any state enlarges
    // their escape share instead.
    for (; c != m_minContext; c = suffix(c)) {
        if (!c->NumStats)
            ppmdOneState(c)->Freq = (uint8_t)(ppmdOneState(c)->Freq - (ppmdOneState(c)->Freq >> 1));
        else if ((c->SummFreq = (uint16_t)(c->SummFreq + 4)) > 128 + 4 * c->NumStats)
            pc_refresh(*c, (c->NumStats + 2) >> 1, 1);
    }
    if (m_restoreMethod > kFreezeMethod) {
        // Frozen: no growth; carry on from the successor at hand (the root when there is none).
        if (fSuccessor) {
            m_maxContext = fSuccessor;
        } else {
            while (m_maxContext->Suffix)
                m_maxContext = suffix(m_maxContext);
        }
        m_glueCount += !(m_freeList[1].Stamp & 1);
    } else if (m_restoreMethod == kFreezeMethod) {
        while (m_maxContext->Suffix)
            m_maxContext = suffix(m_maxContext);
        pc_removeBinConts(*m_maxContext, 0);
        m_restoreMethod++;
        m_glueCount = 0;
        m_orderFall = m_maxOrder;
    } else if (m_restoreMethod == 0 || GetUsedMemory() < (m_size >> 1)) {
        RestartModel();
        m_escCount = 0;
        m_printCount = 0xFF;
    } else {
        while (m_maxContext->Suffix)
            m_maxContext = suffix(m_maxContext);
        // A pass sets some successors to 0, and the next pass drops those states, so repeating
        // cuts deeper each time. It stops once no more than three quarters of m_size is in use.
        do {
            pc_cutOff(*m_maxContext, 0);
            ExpandTextArea();
        } while (GetUsedMemory() > 3 * (m_size >> 2));
        m_glueCount = 0;
        // Coding resumes at the root, which is as far below full order as after RestartModel.
        m_orderFall = m_maxOrder;
    }
}

// Replaces a successor that points into the text by real contexts. It climbs the suffix chain from
// c, collecting in ps the states whose successor is still upBranch, then builds a one-symbol
// context for each, shortest first so that every new one has its suffix ready. With skip,
// m_foundState is left for the caller to set. s1, if given, is the symbol's state in the first
// suffix. Returns the longest new context, or null when the heap is full.
PpmdI1Context *PpmdI1Platform::CreateSuccessors(bool skip, PpmdI1State *s1, PpmdI1Context *c)
{
    uint32_t upBranch = ppmdSuccessor(m_foundState);
    PpmdI1State *ps[kMaxStack];
    unsigned numPs = 0;
    if (!skip)
        ps[numPs++] = m_foundState;
    while (c->Suffix) {
        PpmdI1State *s;
        c = suffix(c);
        if (s1) {
            s = s1;
            s1 = nullptr;
        } else if (c->NumStats != 0) {
            for (s = stats(c); s->Symbol != m_foundState->Symbol; s++) {
            }
            if (s->Freq < kPpmdMaxFreq - 9) {
                s->Freq++;
                c->SummFreq++;
            }
        } else {
            s = ppmdOneState(c);
            s->Freq = (uint8_t)(s->Freq + (!suffix(c)->NumStats & (s->Freq < 24)));
        }
        uint32_t successor = ppmdSuccessor(s);
        // A different successor is a context that exists already. It becomes the suffix of the new
        // ones, or the result itself when nothing was collected.
        if (successor != upBranch) {
            c = ctx(successor);
            if (numPs == 0)
                return c;
            break;
        }
        if (numPs >= kMaxStack)
            return nullptr;
        ps[numPs++] = s;
    }
    PpmdI1State upState;
    // The text byte at upBranch is the symbol that followed last time. It becomes the only symbol
    // of each new context, with the next text position as its successor.
    upState.Symbol = *ptr(upBranch);
    ppmdSetSuccessor(&upState, upBranch + 1);
    uint8_t flags = (uint8_t)(0x10 * (m_foundState->Symbol >= 0x40) + 0x08 * (upState.Symbol >= 0x40));
    if (c->NumStats == 0) {
        upState.Freq = ppmdOneState(c)->Freq;
    } else {
        PpmdI1State *s;
        for (s = stats(c); s->Symbol != upState.Symbol; s++) {
        }
        // Estimates the start frequency from the symbol's share in c. Freq 5, SummFreq 16 and
        // NumStats 2 give cf 4 and s0 10, so the result is 2; cf 20 with s0 10 gives 1 + 37 / 10 =
        // 4.
        uint32_t cf = s->Freq - 1u;
        uint32_t s0 = c->SummFreq - c->NumStats - cf;
        upState.Freq = (uint8_t)(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
    }
    do {
        PpmdI1Context *c1 = (PpmdI1Context *)AllocContext();
        if (!c1)
            return nullptr;
        c1->NumStats = 0;
        c1->Flags = flags;
        *ppmdOneState(c1) = upState;
        c1->Suffix = ref(c);
        ppmdSetSuccessor(ps[--numPs], ref(c1));
        c = c1;
    } while (numPs != 0);
    return c;
}

// Handles a found state without a successor. That state and those of the same symbol along the
// suffix chain are pointed at m_text until one with a successor turns up, and m_orderFall counts
// each of them. Returns the context to go on from, the root if the chain ends first, or null when
// CreateSuccessors finds no room.
PpmdI1Context *PpmdI1Platform::ReduceOrder(PpmdI1State *s1, PpmdI1Context *c)
{
    PpmdI1State *s = nullptr;
    PpmdI1Context *c1 = c;
    uint32_t upBranch = ref(m_text);
    PpmdI1State *ps[kMaxStack];
    unsigned numPs = 0;
    ps[numPs++] = m_foundState;
    ppmdSetSuccessor(m_foundState, upBranch);
    m_orderFall++;
    for (;;) {
        if (s1) {
            c = suffix(c);
            s = s1;
            s1 = nullptr;
        } else {
            if (!c->Suffix) {
                // A frozen model keeps resetting m_text, so successors must not point there; the
                // collected states are aimed at a context instead.
                if (m_restoreMethod > kFreezeMethod) {
                    do {
                        ppmdSetSuccessor(ps[--numPs], ref(c));
                    } while (numPs);
                    m_text = m_heap + 4 + 1;
                    m_orderFall = 1;
                }
                return c;
            }
            c = suffix(c);
            if (c->NumStats) {
                s = stats(c);
                if (s->Symbol != m_foundState->Symbol) {
                    do {
                        s++;
                    } while (s->Symbol != m_foundState->Symbol);
                }
                if (s->Freq < kPpmdMaxFreq - 9) {
                    s->Freq += 2;
                    c->SummFreq += 2;
                }
            } else {
                s = ppmdOneState(c);
                s->Freq = (uint8_t)(s->Freq + (s->Freq < 32));
            }
        }
        if (ppmdSuccessor(s))
            break;
        if (numPs < kMaxStack)
            ps[numPs++] = s;
        ppmdSetSuccessor(s, upBranch);
        m_orderFall++;
    }
    if (m_restoreMethod > kFreezeMethod) {
        c = ctx(ppmdSuccessor(s));
        do {
            ppmdSetSuccessor(ps[--numPs], ref(c));
        } while (numPs);
        m_text = m_heap + 4 + 1;
        m_orderFall = 1;
        return c;
    }
    // A successor at or below upBranch is text. CreateSuccessors works on m_foundState, so s takes
    // its place for the call and the old value is put back afterwards.
    if (ppmdSuccessor(s) <= upBranch) {
        PpmdI1State *s2 = m_foundState;
        m_foundState = s;
        PpmdI1Context *successor = CreateSuccessors(false, nullptr, c);
        ppmdSetSuccessor(s, successor ? ref(successor) : 0);
        m_foundState = s2;
    }
    // After a fall of one order from the longest context the successor is already known, so the
    // byte UpdateModel wrote to the text is taken back.
    if (m_orderFall == 1 && c1 == m_maxContext) {
        ppmdSetSuccessor(m_foundState, ppmdSuccessor(s));
        m_text--;
    }
    if (ppmdSuccessor(s) == 0)
        return nullptr;
    return ctx(ppmdSuccessor(s));
}

// Works in three steps: raise the symbol in the suffix of m_minContext, settle the context for the
// next symbol, then append the symbol to each context from m_maxContext down to m_minContext. The
// successor is read up front because ReduceOrder overwrites it. Whenever space runs out,
// RestoreModelRare is called and the update ends.
void PpmdI1Platform::UpdateModel()
{
    const PpmdI1Tables &T = ppmdI1Tables();
    uint32_t fSuccessor = ppmdSuccessor(m_foundState);
    unsigned fFreq = m_foundState->Freq;
    uint8_t fSymbol = m_foundState->Symbol;
    PpmdI1State *s = nullptr;

    if (m_foundState->Freq < kPpmdMaxFreq / 4 && m_minContext->Suffix != 0) {
        PpmdI1Context *c = suffix(m_minContext);
        if (c->NumStats == 0) {
            s = ppmdOneState(c);
            if (s->Freq < 32)
                s->Freq++;
        } else {
            s = stats(c);
            if (s->Symbol != m_foundState->Symbol) {
                do {
                    s++;
                } while (s->Symbol != m_foundState->Symbol);
                if (s[0].Freq >= s[-1].Freq) {
                    ppmdSwapStates(&s[0], &s[-1]);
                    s--;
                }
            }
            if (s->Freq < kPpmdMaxFreq - 9) {
                s->Freq += 2;
                c->SummFreq += 2;
            }
        }
    }

    PpmdI1Context *c = m_maxContext;
    // At full order only the successor contexts need building, so nothing is written to the text.
    if (m_orderFall == 0 && fSuccessor) {
        PpmdI1Context *cs = CreateSuccessors(true, s, m_minContext);
        if (!cs) {
            ppmdSetSuccessor(m_foundState, 0);
            RestoreModelRare(c, ctx(fSuccessor));
        } else {
            ppmdSetSuccessor(m_foundState, ref(cs));
            m_maxContext = cs;
        }
        return;
    }

    *m_text++ = fSymbol;
    // The position just after the new byte, where the following symbol will be stored; new states
    // point here unless a context is known.
    uint32_t successor = ref(m_text);
    if (m_text >= m_unitsStart) {
        RestoreModelRare(c, fSuccessor ? ctx(fSuccessor) : nullptr);
        return;
    }
    if (!fSuccessor) {
        PpmdI1Context *cs = ReduceOrder(s, m_minContext);
        if (!cs) {
            RestoreModelRare(c, nullptr);
            return;
        }
        fSuccessor = ref(cs);
    } else if (ptr(fSuccessor) < m_unitsStart) {
        PpmdI1Context *cs = CreateSuccessors(false, s, m_minContext);
        if (!cs) {
            RestoreModelRare(c, nullptr);
            return;
        }
        fSuccessor = ref(cs);
    }

    // Back at full order, the new states can point straight at the next context and have no use
    // for the text byte.
    if (--m_orderFall == 0) {
        successor = fSuccessor;
        m_text -= (m_maxContext != m_minContext);
    } else if (m_restoreMethod > kFreezeMethod) {
        successor = fSuccessor;
        m_text = m_heap + 4;
        m_orderFall = 0;
    }

    unsigned ns = m_minContext->NumStats;
    unsigned s0 = m_minContext->SummFreq - ns - fFreq;
    uint8_t flag = (uint8_t)(0x08 * (fSymbol >= 0x40));
    for (; c != m_minContext; c = suffix(c)) {
        unsigned ns1 = c->NumStats;
        if (ns1 != 0) {
            if ((ns1 & 1) != 0) {
                // The states fill their units exactly: one more needs a bigger block.
                unsigned oldNU = (ns1 + 1) >> 1;
                unsigned i = U2I(oldNU);
                // Both unit counts can fall in the same size class; the block then has room
                // already and stays where it is.
                if (i != U2I(oldNU + 1)) {
                    void *p = AllocUnits(i + 1);
                    if (!p) {
                        RestoreModelRare(c, ctx(fSuccessor));
                        return;
                    }
                    void *oldPtr = stats(c);
                    memmove(p, oldPtr, U2B(oldNU));
                    bn_insert(oldPtr, i);
                    c->Stats = ref(p);
                }
            }
            c->SummFreq = (uint16_t)(c->SummFreq + (3 * ns1 + 1 < ns));
        } else {
            // The single state lies over SummFreq and Stats inside the context, so it has to be
            // copied out before either is written.
            PpmdI1State *s2 = (PpmdI1State *)AllocUnits(0);
            if (!s2) {
                RestoreModelRare(c, ctx(fSuccessor));
                return;
            }
            *s2 = *ppmdOneState(c);
            c->Stats = ref(s2);
            // Frequencies below 30 are doubled, and higher ones become 120, just under the limit
            // that triggers a rescale.
            if (s2->Freq < kPpmdMaxFreq / 4 - 1)
                s2->Freq = (uint8_t)(s2->Freq << 1);
            else
                s2->Freq = kPpmdMaxFreq - 4;
            c->SummFreq = (uint16_t)(s2->Freq + m_initEsc + (ns > 2));
        }
        // The start frequency follows the symbol's share in m_minContext. With fFreq 3, SummFreq
        // 10 and s0 20, cf is 6 * 16 = 96 and sf is 30: below 180 and above 30 but not 120, so the
        // symbol starts at 2 and SummFreq grows by 4. The result lies between 1 and 7.
        uint32_t cf = 2 * fFreq * (c->SummFreq + 6u);
        uint32_t sf = (uint32_t)s0 + c->SummFreq;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            c->SummFreq = (uint16_t)(c->SummFreq + 4);
        } else {
            cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
            c->SummFreq = (uint16_t)(c->SummFreq + cf);
        }
        PpmdI1State *s2 = stats(c) + ns1 + 1;
        ppmdSetSuccessor(s2, successor);
        s2->Symbol = fSymbol;
        s2->Freq = (uint8_t)cf;
        c->Flags |= flag;
        c->NumStats = (uint8_t)(ns1 + 1);
    }
    m_maxContext = m_minContext = ctx(fSuccessor);
}

// Halves all frequencies of m_minContext after the found one has passed kPpmdMaxFreq, re-sorting
// by insertion as it goes. Needs at least two symbols. m_foundState is set anew, since the states
// may have moved.
void PpmdI1Platform::pc_rescale()
{
    const PpmdI1Tables &T = ppmdI1Tables();
    PpmdI1State *st = stats(m_minContext);
    PpmdI1State *s = m_foundState;
    // The found state moves to the front.
    if (s != st) {
        PpmdI1State tmp = *s;
        do {
            s[0] = s[-1];
        } while (--s != st);
        *s = tmp;
    }
    unsigned escFreq = m_minContext->SummFreq - s->Freq;
    s->Freq += 4;
    // Rounding down happens only at full order in a model that is not frozen: a frequency of 1
    // then becomes 0 and its symbol is dropped below.
    unsigned adder = (m_orderFall != 0 || m_restoreMethod > kFreezeMethod);
    s->Freq = (uint8_t)((s->Freq + adder) >> 1);
    unsigned sumFreq = s->Freq;
    unsigned i = m_minContext->NumStats;
    do {
        escFreq -= (++s)->Freq;
        s->Freq = (uint8_t)((s->Freq + adder) >> 1);
        sumFreq += s->Freq;
        if (s[0].Freq > s[-1].Freq) {
            PpmdI1State *s1 = s;
            PpmdI1State tmp = *s1;
            do {
                s1[0] = s1[-1];
            } while (--s1 != st && tmp.Freq > s1[-1].Freq);
            *s1 = tmp;
        }
    } while (--i);
    // The states are sorted, so zeros gather at the end and the last one tells whether there are
    // any. Each dropped symbol had frequency 1, which now goes to the escape share.
    if (s->Freq == 0) {
        unsigned numStats = m_minContext->NumStats;
        do {
            i++;
        } while ((--s)->Freq == 0);
        escFreq += i;
        m_minContext->NumStats = (uint8_t)(m_minContext->NumStats - i);
        if (m_minContext->NumStats == 0) {
            PpmdI1State tmp = *st;
            // With Freq 64 and an escape share of 10 this gives 137 / 10 = 13; the cap is 41.
            tmp.Freq = (uint8_t)((2 * tmp.Freq + escFreq - 1) / escFreq);
            if (tmp.Freq > kPpmdMaxFreq / 3)
                tmp.Freq = kPpmdMaxFreq / 3;
            bn_insert(st, U2I((numStats + 2) >> 1));
            m_minContext->Flags = (uint8_t)((m_minContext->Flags & 0x10) + 0x08 * (tmp.Symbol >= 0x40));
            *(m_foundState = ppmdOneState(m_minContext)) = tmp;
            return;
        }
        unsigned n0 = (numStats + 2) >> 1;
        unsigned n1 = (m_minContext->NumStats + 2) >> 1;
        if (n0 != n1)
            m_minContext->Stats = ref(ShrinkUnits(st, n0, n1));
        m_minContext->Flags &= (uint8_t)~0x08;
        s = stats(m_minContext);
        m_minContext->Flags |= (uint8_t)(0x08 * (s->Symbol >= 0x40));
        i = m_minContext->NumStats;
        do {
            m_minContext->Flags |= (uint8_t)(0x08 * ((++s)->Symbol >= 0x40));
        } while (--i);
    }
    // The escape share is halved, rounding up: 5 becomes 3.
    m_minContext->SummFreq = (uint16_t)(sumFreq + escFreq - (escFreq >> 1));
    m_minContext->Flags |= 0x04;
    m_foundState = stats(m_minContext);
}

// Picks the escape estimate by symbol count (row) and by three traits (column). NumStats 3,
// SummFreq 50, suffix NumStats 7, numMasked 2 and Flags 0x08 give column 1 + 2 + 8 = 11. A context
// with all 256 symbols uses the dummy entry.
PpmdI1See2Context *PpmdI1Platform::makeEscFreq(unsigned numMasked, uint32_t &escFreq)
{
    const PpmdI1Tables &T = ppmdI1Tables();
    PpmdI1Context *mc = m_minContext;
    if (mc->NumStats != 0xFF) {
        PpmdI1See2Context *see = m_see[T.QTable[mc->NumStats + 2] - 3] +
                                 (mc->SummFreq > 11 * ((unsigned)mc->NumStats + 1)) +
                                 2 * (2 * (unsigned)mc->NumStats < ((unsigned)suffix(mc)->NumStats + numMasked)) +
                                 mc->Flags;
        escFreq = see->getMean();
        return see;
    }
    escFreq = 1;
    return &m_dummySee;
}

// m_minContext must have one symbol and a suffix. The shifted run length adds 32 to the column
// while the run is negative, and 0 otherwise.
uint16_t *PpmdI1Platform::binSumm()
{
    const PpmdI1Tables &T = ppmdI1Tables();
    return &m_binSumm[T.QTable[ppmdOneState(m_minContext)->Freq - 1]]
                     [T.NS2BSIndx[suffix(m_minContext)->NumStats] + m_prevSuccess + m_minContext->Flags +
                      ((m_runLength >> 26) & 0x20)];
}

// Contexts lie above m_text and text positions do not, so at full order such a successor can be
// followed without touching the model.
void PpmdI1Platform::NextContext()
{
    PpmdI1Context *c = ctx(ppmdSuccessor(m_foundState));
    if (m_orderFall == 0 && (uint8_t *)c > m_text) {
        m_minContext = m_maxContext = c;
    } else {
        UpdateModel();
        m_minContext = m_maxContext;
    }
}

// For any state but the first, since s[-1] is read. Testing for a rescale inside the swap is
// enough: the neighbour is at most 124, so a frequency that passes 124 also passes the neighbour.
void PpmdI1Platform::Update1()
{
    PpmdI1State *s = m_foundState;
    s->Freq += 4;
    m_minContext->SummFreq += 4;
    if (s[0].Freq > s[-1].Freq) {
        ppmdSwapStates(&s[0], &s[-1]);
        m_foundState = --s;
        if (s->Freq > kPpmdMaxFreq)
            pc_rescale();
    }
    NextContext();
}

// For the first state. Success is judged before the increments and means at least half of
// SummFreq, such as 20 of 40.
void PpmdI1Platform::Update1_0()
{
    m_prevSuccess = (2 * m_foundState->Freq >= m_minContext->SummFreq);
    m_runLength += m_prevSuccess;
    m_minContext->SummFreq += 4;
    if ((m_foundState->Freq += 4) > kPpmdMaxFreq)
        pc_rescale();
    NextContext();
}

// SummFreq is left alone because the single state occupies its bytes.
void PpmdI1Platform::UpdateBin()
{
    m_foundState->Freq = (uint8_t)(m_foundState->Freq + (m_foundState->Freq < 196));
    m_prevSuccess = 1;
    m_runLength++;
    NextContext();
}

// Starts the run length over and goes through UpdateModel in every case, without the shortcut of
// NextContext.
void PpmdI1Platform::Update2()
{
    m_minContext->SummFreq += 4;
    if ((m_foundState->Freq += 4) > kPpmdMaxFreq)
        pc_rescale();
    m_runLength = m_initRL;
    UpdateModel();
    m_minContext = m_maxContext;
}

} // namespace velmora
