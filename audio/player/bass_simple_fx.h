#pragma once
// The effects player: TBassSimple plus an equaliser of peaking bands and a
// balance, applied anew to every stream it opens, and float sample processing.
#include "audio/player/bass_simple.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vu2::audio {

// Start-up hook of the effects player: the effects add-on's version check,
// the device start, float processing on, and the float sample probe.
void InitBassFX(void* window, bool raiseRate);

// A list of 32-bit integers that remembers where its last search landed.
class TIntList {
public:
    int32_t Add(int32_t value); // position of the new element
    // Position of the first element equal to `value`, or -1; also kept in lastind.
    int32_t indexOf(int32_t value) const;
    int32_t Rc(int32_t index) const; // throws std::out_of_range outside 0..Count-1
    void Wc(int32_t index, int32_t Value);
    void Delete(int32_t index);
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(m_items.size()); }

    mutable int32_t lastind = -1;

private:
    std::vector<int32_t> m_items;
};

class TBassEqalizer {
public:
    explicit TBassEqalizer(TBassSimple* bassObj);
    TBassEqalizer(const TBassEqalizer&) = delete;
    TBassEqalizer& operator=(const TBassEqalizer&) = delete;

    // Ten bands from 32 Hz to 16 kHz at gain 0, replacing the list.
    void AutoLoad();
    // Frees the player's stream and forgets every band and the balance.
    void Reset();
    // Changing the list unloads a loaded stream; the bands apply from the next open.
    void HzAdd(int32_t hz);
    void HzRemove(int32_t hz);

    // HzLevel[hz]: gain in dB of the band centred at `hz` (0 when there is none).
    int32_t readHzLevel(int32_t hz) const;
    void writeHzLevel(int32_t hz, int32_t Value);
    int32_t HzLevel(int32_t hz) const { return readHzLevel(hz); }
    void SetHzLevel(int32_t hz, int32_t value) { writeHzLevel(hz, value); }
    // Hz[i]: centre of the band at position i, -1 outside the list.
    int32_t ReadHz(int32_t index) const;
    int32_t Hz(int32_t index) const { return ReadHz(index); }
    int32_t BandCount() const { return fxHz.Count(); }

    // -100 (left) .. 100 (right).
    int32_t Balance() const { return Rbalance; }
    void SetBalance(int32_t value);

    // The effect on the player's current stream (0 before the first bands applied).
    BassHandle FxHandle() const { return fx; }

    TBassSimple* bassObj;
    float BandWidth = 0.7f; // octaves, every band

private:
    friend class TBassSimpleFX;
    // After each stream the player creates: the bands, then the balance.
    void ApplyBands();
    void SetBand(int32_t position);

    int32_t Rbalance = 0;
    TIntList fxHz;
    BassHandle fx = 0;
    TIntList fxHzpos;
};

class TBassSimpleFX : public TBassSimple {
public:
    explicit TBassSimpleFX(void* handle);
    ~TBassSimpleFX() override;

    // True while streams are created with float samples.
    bool FloatDSP() const;
    // Closes the stream, switches the sample format, re-opens at the same place.
    void SetFloatDSP(bool value);

    std::unique_ptr<TBassEqalizer> Eqalizer;

protected:
    void CreateStream() override;
};

} // namespace vu2::audio
