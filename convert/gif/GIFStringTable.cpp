/*
 * Open-addressing hash table that packs a 20-bit key above a 12-bit code in one 32-bit slot; Put
 * and Get walk the same probe sequence, so what Put stored is where Get looks.
 */
#include "GIFStringTable.h"

THashTable::THashTable() : FSlots(new uint32_t[SlotCount]) { Reset(); }

bool THashTable::Put(uint32_t Key, int16_t Code) {
    int16_t slot = static_cast<int16_t>(HashSlot(Key));
    for (int32_t probes = 0; Occupied(FSlots[slot]); ++probes) {
        if (probes == MaxProbes) return false;
        slot = NextHashSlot(slot);
    }
    FSlots[slot] = (Key << 12) | (static_cast<uint32_t>(Code) & 0xFFFu);
    return true;
}

int16_t THashTable::Get(uint32_t Key) const {
    int16_t slot = static_cast<int16_t>(HashSlot(Key));
    // Looks at up to MaxProbes + 1 slots, as many as Put tries before it gives up.
    for (int32_t probes = 0; probes <= MaxProbes; ++probes) {
        const uint32_t v = FSlots[slot];
        if (!Occupied(v)) return -1;
        if ((v & 0xFFFFF000u) == (Key << 12)) return static_cast<int16_t>(v & 0xFFFu);
        slot = NextHashSlot(slot);
    }
    return -1;
}
