/*
 * Adds the effects layer: a start-up hook that checks the effects add-on and probes float sample
 * support, and an equaliser of peaking bands plus a balance. The equaliser keeps band centres and
 * gains in two parallel lists and uses the player's own lock. TBassSimpleFX reapplies every band
 * to each stream it creates, and retires itself before the equaliser is destroyed.
 */
#include "audio/player/bass_simple_fx.h"

#include <algorithm>
#include <stdexcept>

namespace vu2::audio {

void InitBassFX(void* window, bool raiseRate)
{
    // The effects add-on's version is checked before any device starts, so a mismatch throws with
    // nothing to undo.
    if ((BASS_FX_GetVersion() >> 16) != 0x0204) {
        throw BassError("An incorrect version of BASS_FX.DLL was loaded (2.4 is required)");
    }
    StartBassDevice(window, raiseRate);
    BASS_SetConfig(kConfigFloatDsp, 1);
    // A throwaway stream with float samples shows whether the device supports them; if it cannot
    // be created, streams use the default format.
    const BassHandle probe = BASS_StreamCreate(44100, 2, kSampleFloat, nullptr, nullptr);
    if (probe != 0) {
        BASS_StreamFree(probe);
        BassFloatFlag = kSampleFloat;
    } else {
        BassFloatFlag = 0;
    }
}

// ---- TIntList --------------------------------------------------------------

int32_t TIntList::Add(int32_t value)
{
    m_items.push_back(value);
    return Count() - 1;
}

int32_t TIntList::indexOf(int32_t value) const
{
    const auto it = std::find(m_items.begin(), m_items.end(), value);
    // Also kept in lastind, so callers can read the last search result without searching again.
    lastind = it == m_items.end() ? -1 : static_cast<int32_t>(it - m_items.begin());
    return lastind;
}

int32_t TIntList::Rc(int32_t index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return m_items[static_cast<size_t>(index)];
}

void TIntList::Wc(int32_t index, int32_t Value)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    m_items[static_cast<size_t>(index)] = Value;
}

void TIntList::Delete(int32_t index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    m_items.erase(m_items.begin() + index);
}

void TIntList::Clear()
{
    m_items.clear();
}

// ---- TBassEqalizer ---------------------------------------------------------

TBassEqalizer::TBassEqalizer(TBassSimple* player)
    : bassObj(player)
{
}

void TBassEqalizer::AutoLoad()
{
    std::lock_guard lock(bassObj->Mutex());
    fxHz.Clear();
    fxHzpos.Clear();
    for (int32_t hz : {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000})
        HzAdd(hz);
}

void TBassEqalizer::HzAdd(int32_t hz)
{
    std::lock_guard lock(bassObj->Mutex());
    // A duplicate centre is ignored and the stream keeps playing.
    if (fxHz.indexOf(hz) >= 0)
        return;
    // A band list change needs a new effect. The player's Reset also forgets its file name, so a
    // later Play needs a name again.
    if (bassObj->Loaded)
        bassObj->Reset();
    fxHz.Add(hz);
    fxHzpos.Add(0);
}

void TBassEqalizer::HzRemove(int32_t hz)
{
    std::lock_guard lock(bassObj->Mutex());
    const int32_t at = fxHz.indexOf(hz);
    if (at < 0)
        return;
    if (bassObj->Loaded)
        bassObj->Reset();
    // Both lists lose the same index, keeping each gain beside its centre.
    fxHzpos.Delete(at);
    fxHz.Delete(at);
}

int32_t TBassEqalizer::readHzLevel(int32_t hz) const
{
    std::lock_guard lock(bassObj->Mutex());
    const int32_t at = fxHz.indexOf(hz);
    return at < 0 ? 0 : fxHzpos.Rc(at);
}

void TBassEqalizer::writeHzLevel(int32_t hz, int32_t Value)
{
    std::lock_guard lock(bassObj->Mutex());
    const int32_t at = fxHz.indexOf(hz);
    if (at < 0)
        return;
    fxHzpos.Wc(at, Value);
    // Only a loaded stream gets the new gain at once; otherwise it applies at the next open.
    if (bassObj->Loaded)
        SetBand(at);
}

int32_t TBassEqalizer::ReadHz(int32_t index) const
{
    std::lock_guard lock(bassObj->Mutex());
    return index < 0 || index >= fxHz.Count() ? -1 : fxHz.Rc(index);
}

void TBassEqalizer::SetBalance(int32_t value)
{
    std::lock_guard lock(bassObj->Mutex());
    // 150 becomes 100, which the library receives as a pan of 1.0.
    Rbalance = std::clamp(value, -100, 100);
    if (bassObj->Status() >= 0)
        BASS_ChannelSetAttribute(bassObj->Stream, kAttribPan, Rbalance / 100.0f);
}

void TBassEqalizer::Reset()
{
    std::lock_guard lock(bassObj->Mutex());
    if (bassObj->Loaded)
        bassObj->FreeStream();
    fxHz.Clear();
    fxHzpos.Clear();
    SetBalance(0);
}

void TBassEqalizer::SetBand(int32_t position)
{
    const PeakEqParams params{
        position, BandWidth, 0.0f, static_cast<float>(fxHz.Rc(position)), static_cast<float>(fxHzpos.Rc(position)), -1};
    BASS_FXSetParameters(fx, &params);
}

void TBassEqalizer::ApplyBands()
{
    std::lock_guard lock(bassObj->Mutex());
    // No bands: the stream plays untouched, without the stored balance either.
    if (bassObj->Status() < 0 || fxHz.Count() == 0)
        return;
    // One peaking effect carries every band, each set through its own position.
    fx = BASS_ChannelSetFX(bassObj->Stream, kFxPeakEq, 0);
    for (int32_t i = 0; i < fxHz.Count(); ++i)
        SetBand(i);
    SetBalance(Rbalance);
}

// ---- TBassSimpleFX ---------------------------------------------------------

namespace {

// The hook has to be in place before the base constructor starts the library.
void* InstallFxHook(void* handle)
{
    // Set as an argument of the base constructor, so it is in place before InitBass runs. It is
    // global and stays set, though InitBass starts the library only once.
    BassInitHook = &InitBassFX;
    return handle;
}

} // namespace

TBassSimpleFX::TBassSimpleFX(void* handle)
    : TBassSimple(InstallFxHook(handle))
    , Eqalizer(std::make_unique<TBassEqalizer>(this))
{
}

TBassSimpleFX::~TBassSimpleFX()
{
    // Runs before the equaliser goes, so no notification reaches a half-destroyed player; the base
    // destructor's Retire then returns early.
    Retire();
    Eqalizer.reset();
}

void TBassSimpleFX::CreateStream()
{
    std::lock_guard lock(Mutex());
    TBassSimple::CreateStream();
    // Eqalizer is null while the destructor tears down, and bands are applied only when it exists.
    if (Eqalizer)
        Eqalizer->ApplyBands();
}

bool TBassSimpleFX::FloatDSP() const
{
    return BassFloatFlag == kSampleFloat;
}

void TBassSimpleFX::SetFloatDSP(bool value)
{
    std::lock_guard lock(Mutex());
    // The stream is closed and its place saved before the flag changes, so the reopened stream is
    // created in the new sample format.
    ProcessPause();
    if (value) {
        BassFloatFlag = kSampleFloat;
        BASS_SetConfig(kConfigFloatDsp, 1);
    } else {
        BassFloatFlag = 0;
        BASS_SetConfig(kConfigFloatDsp, 0);
    }
    ProcessContinue();
}

} // namespace vu2::audio
