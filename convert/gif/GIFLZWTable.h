// String tables of the LZW encoder: which code stands for (prefix code, next
// pixel), emptied at every clear code.
//
// THashTable is the table in its classic shape: 8009 slots, a prime-modulus
// hash and a doubling probe. TLZWStringTable is what the encoder uses: it
// gives the same codes for the same keys, only faster, and never fills; so
// that the encoder still clears wherever the classic table would find no free
// slot, THashFill follows the classic table's fill from the keys alone. The
// benchmark in bench/lzw_bench.cpp keeps both side by side.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

// A key is (prefix code shl 8) or pixel: 20 bits. Codes are 12 bits.

// ((Key shr 4) xor Key) mod 8009.
inline int32_t HashSlot(uint32_t Key) { return static_cast<int32_t>(((Key >> 4) ^ Key) % 8009u); }

// The doubling probe: slot s goes on to 2s mod 8009; slot 0 goes on to 8008.
inline int16_t NextHashSlot(int16_t Slot) {
    const int16_t step = Slot == 0 ? int16_t(1) : static_cast<int16_t>(8009 - Slot);
    int16_t next = static_cast<int16_t>(Slot - step);
    if (next < 0) next = static_cast<int16_t>(next + 8009);
    return next;
}

class THashTable {
public:
    static constexpr int32_t SlotCount = 8009;
    // 2 has order 4004 modulo 8009, so a probe from a non-zero slot revisits
    // its start after 4004 steps and one from slot 0 after 4005; no probe
    // can see more distinct slots than this.
    static constexpr int32_t MaxProbes = 4005;

    THashTable();
    THashTable(const THashTable&) = delete;
    THashTable& operator=(const THashTable&) = delete;

    void Reset() { std::memset(FSlots.get(), 0xFF, sizeof(uint32_t) * SlotCount); }
    // Stores Key with Code without looking whether Key is there already. With
    // initial code sizes below 7 more entries than one probe path holds may in
    // principle fall on one path; then the slot is not stored and the result
    // is false, and the encoder clears instead of probing for ever.
    bool Put(uint32_t Key, int16_t Code);
    // The code stored with Key, or -1.
    int16_t Get(uint32_t Key) const;

    const uint32_t* Slots() const { return FSlots.get(); }

private:
    static bool Occupied(uint32_t Slot) { return (Slot & 0xFFFFF000u) != 0xFFFFF000u; }
    std::unique_ptr<uint32_t[]> FSlots;
};

// Which puts the classic table would refuse, followed from the keys alone.
// Its slots other than 0 lie on two probe cycles of 4004 slots: 8009 is prime
// and 2 has order 4004 modulo 8009, so the probe from s runs through s times
// the powers of 2, the cycle of slot 1 or the other one. A key of home slot 0
// takes slot 0 when it is free and otherwise probes on at 8008, which is on
// the cycle of slot 1. A put fails exactly when every slot its probe can
// reach is taken.
struct THashCycles {
    // 1 on the cycle of slot 1, 2 on the other; slot 0 is 0.
    uint8_t Of[8009];
    constexpr THashCycles() : Of() {
        for (int32_t s = 1; s < 8009; ++s) Of[s] = 2;
        for (int32_t s = 1, i = 0; i < 4004; ++i, s = s * 2 % 8009) Of[s] = 1;
    }
};
inline constexpr THashCycles HashCycles{};

class THashFill {
public:
    static constexpr int32_t CycleSlots = 4004;

    void Reset() { FTaken[0] = FTaken[1] = FTaken[2] = 0; }
    // Whether THashTable::Put of Key would store it, on the keys put so far;
    // a key stored is counted.
    bool Put(uint32_t Key) {
        const int32_t home = HashSlot(Key);
        int where = home == 0 ? 0 : HashCycles.Of[home];
        if (where == 0 && FTaken[0] != 0) where = 1;
        if (FTaken[where] == (where == 0 ? 1 : CycleSlots)) return false;
        ++FTaken[where];
        return true;
    }

private:
    // Slots taken: slot 0, the cycle of slot 1, the other cycle.
    int32_t FTaken[3] = {0, 0, 0};
};

// A fixed random number below 2^14 per pixel value (xorshift).
struct TLZWPixelHash {
    uint32_t Value[256];
    constexpr TLZWPixelHash() : Value() {
        uint32_t x = 0x2545F491u;
        for (uint32_t& v : Value) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = x & 0x3FFFu;
        }
    }
};
inline constexpr TLZWPixelHash LZWPixelHash{};

// The encoder's table: a power-of-two open-addressed array of words, each
// (Key shl 12) or Code, linear probing. At most 4094 strings live between two
// clears, so the load stays at or below a quarter and a probe nearly always
// ends at its first slot. The home slot is prefix xor a fixed random number
// per pixel value: the pixel's part is known before the prefix is, so the
// encoder's chain from one code to the next is one xor and one load.
class TLZWStringTable {
public:
    static constexpr uint32_t SlotBits = 14;
    static constexpr uint32_t SlotCount = 1u << SlotBits;
    static constexpr uint32_t Mask = SlotCount - 1;
    static constexpr uint32_t Empty = 0xFFFFFFFFu;
    static_assert(SlotBits == 14, "LZWPixelHash is made for 2^14 slots");

    TLZWStringTable() : FSlots(new uint32_t[SlotCount]) { Reset(); }
    TLZWStringTable(const TLZWStringTable&) = delete;
    TLZWStringTable& operator=(const TLZWStringTable&) = delete;

    void Reset() { std::memset(FSlots.get(), 0xFF, sizeof(uint32_t) * SlotCount); }

    static uint32_t Home(uint32_t Key) { return (Key >> 8) ^ PixelHash[Key & 0xFF]; }

    // The THashTable interface, for tests and for the generic encoder. The
    // encoder never stores more than a quarter of the slots, but these stay
    // bounded even on a full table.
    int16_t Get(uint32_t Key) const {
        uint32_t s = Home(Key);
        for (uint32_t probes = 0; probes < SlotCount; ++probes, s = (s + 1) & Mask) {
            const uint32_t v = FSlots[s];
            if (v == Empty) return -1;
            if ((v >> 12) == Key) return static_cast<int16_t>(v & 0xFFFu);
        }
        return -1;
    }
    bool Put(uint32_t Key, int16_t Code) {
        uint32_t s = Home(Key);
        for (uint32_t probes = 0; FSlots[s] != Empty; ++probes, s = (s + 1) & Mask)
            if (probes == SlotCount) return false;
        FSlots[s] = (Key << 12) | (static_cast<uint32_t>(Code) & 0xFFFu);
        return true;
    }

    uint32_t* Slots() { return FSlots.get(); }

    static constexpr const uint32_t* PixelHash = LZWPixelHash.Value;

private:
    std::unique_ptr<uint32_t[]> FSlots;
};
