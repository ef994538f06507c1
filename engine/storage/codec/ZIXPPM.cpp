#include "engine/storage/codec/ZIXPPM.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

#include "engine/storage/codec/ZIXSizeArithmetic.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Exceptions.h"

namespace {

// ---------------------------------------------------------------------------
// Stream and model constants.

// Variant letter of the stream header: "G" - "A".
constexpr uint32_t PPMVariant = 'G' - 'A';
// A symbol's frequency above this rescales its context.
constexpr int32_t MaxFreq = 124;
// A symbol seen again in a longer context gains 2 in the next shorter one
// while its frequency there is below this.
constexpr uint32_t SuffixGainLimit = 108;
// What a coded symbol adds to its frequency and to its context's sum.
constexpr int32_t FreqStep = 4;
// One-symbol contexts: probabilities are scaled to 2^TotBits and adapt by
// 1/2^PeriodBits of the distance to Interval.
constexpr int32_t PeriodBits = 7;
constexpr int32_t Interval = 128;
constexpr int32_t TotBits = 14;
constexpr int32_t BinScale = 1 << TotBits;
// Range coder: a byte is emitted while the top byte of low is settled, and
// the range is kept at least Bottom.
constexpr uint32_t RangeTop = 1u << 24;
constexpr uint32_t RangeBottom = 1u << 15;
// The symbol coded after the last byte; it matches no state.
constexpr int32_t EndSymbol = -1;
constexpr int32_t MaxModelOrder = 16;

// ---------------------------------------------------------------------------
// Model memory: 12-byte units, 38 size classes of 1..128 units.

constexpr uint32_t UnitSize = 12;
constexpr int32_t ClassCount = 38;
constexpr int32_t LargestClass = ClassCount - 1;
constexpr uint32_t MaxBlockUnits = 128;
// The first 16384 units of the heap are held back until the first time an
// allocation finds every other source empty.
constexpr uint32_t ReserveBytes = 16384 * UnitSize;
constexpr uint32_t ReserveBlocks = 128;
// A state: symbol, frequency, successor reference.
constexpr uint32_t StateSize = 6;

struct TUnitClasses {
  uint8_t Units[ClassCount]{};             // units of each class
  uint8_t ClassOfUnits[MaxBlockUnits]{};  // [n - 1]: smallest class of at least n units

  constexpr TUnitClasses() {
    int32_t index = 0;
    for (int32_t units = 1; units <= 4; ++units) Units[index++] = uint8_t(units);
    for (int32_t units = 6; units <= 12; units += 2) Units[index++] = uint8_t(units);
    for (int32_t units = 15; units <= 24; units += 3) Units[index++] = uint8_t(units);
    for (int32_t units = 28; units <= 128; units += 4) Units[index++] = uint8_t(units);
    for (int32_t units = 1, cls = 0; units <= int32_t(MaxBlockUnits); ++units) {
      if (Units[cls] < units) ++cls;
      ClassOfUnits[units - 1] = uint8_t(cls);
    }
  }
};
constexpr TUnitClasses UnitClasses;
static_assert(UnitClasses.Units[LargestClass] == MaxBlockUnits);

// Restarts of the model in this thread's last call.
thread_local int32_t RestartCount = 0;

uint32_t ClassOf(uint32_t units) { return UnitClasses.ClassOfUnits[units - 1]; }
uint32_t UnitsOf(uint32_t cls) { return UnitClasses.Units[cls]; }

// The model met a reference or a count that no model state can hold. The
// call that meets it fails as a whole instead of reading outside the heap.
class EPPMModelError : public std::exception {
 public:
  const char* what() const noexcept override { return "PPM model error"; }
};

// The encoder's output area is full, or the decoder's input leaves the coded
// range.
class EPPMStreamError : public std::exception {
 public:
  const char* what() const noexcept override { return "PPM stream error"; }
};

// The model's heap. References are byte offsets from the start of the block
// that holds it; offset 0 is "none", which is why the heap proper starts one
// unit into the block. Every access checks its reference.
class TPPMHeap {
 public:
  bool Start(uint32_t memoryMB);
  void Initialise();

  uint32_t AllocUnits(uint32_t units);
  uint32_t AllocContext();
  uint32_t ExpandUnits(uint32_t block, uint32_t oldUnits);
  uint32_t ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits);
  void FreeUnits(uint32_t block, uint32_t units) { InsertNode(block, ClassOf(units)); }

  uint8_t* At(uint32_t ref, uint32_t size) {
    if (ref < HeapStart || uint64_t(ref) + size > FEnd) throw EPPMModelError();
    return FBlock.get() + ref;
  }
  uint8_t Byte(uint32_t ref) { return *At(ref, 1); }
  void SetByte(uint32_t ref, uint8_t value) { *At(ref, 1) = value; }
  uint16_t Word(uint32_t ref) { return LoadValue<uint16_t>(At(ref, 2)); }
  void SetWord(uint32_t ref, uint16_t value) { StoreValue(At(ref, 2), value); }
  uint32_t Long(uint32_t ref) { return LoadValue<uint32_t>(At(ref, 4)); }
  void SetLong(uint32_t ref, uint32_t value) { StoreValue(At(ref, 4), value); }
  void Copy(uint32_t dest, uint32_t source, uint32_t size) {
    std::memmove(At(dest, size), At(source, size), size);
  }

 private:
  static constexpr uint32_t HeapStart = UnitSize;

  void InsertNode(uint32_t block, uint32_t cls);
  uint32_t RemoveNode(uint32_t cls);
  void SplitBlock(uint32_t block, uint32_t oldClass, uint32_t newClass);
  uint32_t AllocUnitsRare(uint32_t cls);
  void HandOverReserve();

  TZIXHeapBuffer FBlock;
  uint32_t FMemoryMB = 0;
  uint32_t FEnd = 0;  // after the last whole unit
  uint32_t FLow = 0;
  uint32_t FHigh = 0;
  bool FReservePresent = false;
  uint32_t FFreeList[ClassCount]{};
};

bool TPPMHeap::Start(uint32_t memoryMB) {
  if (FBlock && FMemoryMB == memoryMB) return true;
  FBlock.reset();
  uint64_t heapBytes = uint64_t(memoryMB) << 20;
  void* block = std::calloc(size_t(HeapStart + heapBytes), 1);
  if (!block) return false;
  FBlock.reset(static_cast<uint8_t*>(block));
  FMemoryMB = memoryMB;
  // Only whole units are handed out, so the high end starts at the end of
  // the last whole unit and never meets the low end inside a unit.
  FEnd = uint32_t(HeapStart + heapBytes / UnitSize * UnitSize);
  return true;
}

void TPPMHeap::Initialise() {
  std::fill(std::begin(FFreeList), std::end(FFreeList), 0u);
  FLow = HeapStart + ReserveBytes;
  FHigh = FEnd;
  FReservePresent = true;
}

void TPPMHeap::InsertNode(uint32_t block, uint32_t cls) {
  SetLong(block, FFreeList[cls]);
  FFreeList[cls] = block;
}

uint32_t TPPMHeap::RemoveNode(uint32_t cls) {
  uint32_t block = FFreeList[cls];
  FFreeList[cls] = Long(block);
  return block;
}

// Returns the tail of a block of oldClass that is used as newClass: first
// the largest class below the tail when the tail is not a class size, then
// the class of what remains.
void TPPMHeap::SplitBlock(uint32_t block, uint32_t oldClass, uint32_t newClass) {
  uint32_t tailUnits = UnitsOf(oldClass) - UnitsOf(newClass);
  uint32_t tail = block + UnitsOf(newClass) * UnitSize;
  uint32_t cls = ClassOf(tailUnits);
  if (UnitsOf(cls) != tailUnits) {
    --cls;
    InsertNode(tail, cls);
    tail += UnitsOf(cls) * UnitSize;
    tailUnits -= UnitsOf(cls);
  }
  InsertNode(tail, ClassOf(tailUnits));
}

void TPPMHeap::HandOverReserve() {
  FReservePresent = false;
  for (uint32_t index = 0; index < ReserveBlocks; ++index)
    InsertNode(HeapStart + index * MaxBlockUnits * UnitSize, LargestClass);
}

uint32_t TPPMHeap::AllocUnitsRare(uint32_t cls) {
  if (FReservePresent) {
    HandOverReserve();
    if (FFreeList[cls]) return RemoveNode(cls);
  }
  for (uint32_t larger = cls + 1; larger < uint32_t(ClassCount); ++larger) {
    if (!FFreeList[larger]) continue;
    uint32_t block = RemoveNode(larger);
    SplitBlock(block, larger, cls);
    return block;
  }
  return 0;
}

uint32_t TPPMHeap::AllocUnits(uint32_t units) {
  uint32_t cls = ClassOf(units);
  if (FFreeList[cls]) return RemoveNode(cls);
  uint32_t bytes = UnitsOf(cls) * UnitSize;
  if (FHigh - FLow >= bytes) {
    uint32_t block = FLow;
    FLow += bytes;
    return block;
  }
  return AllocUnitsRare(cls);
}

uint32_t TPPMHeap::AllocContext() {
  if (FHigh - FLow >= UnitSize) return FHigh -= UnitSize;
  return AllocUnits(1);
}

uint32_t TPPMHeap::ExpandUnits(uint32_t block, uint32_t oldUnits) {
  uint32_t oldClass = ClassOf(oldUnits);
  if (oldClass == ClassOf(oldUnits + 1)) return block;
  uint32_t grown = AllocUnits(oldUnits + 1);
  if (grown) {
    Copy(grown, block, UnitsOf(oldClass) * UnitSize);
    InsertNode(block, oldClass);
  }
  return grown;
}

uint32_t TPPMHeap::ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits) {
  uint32_t oldClass = ClassOf(oldUnits);
  uint32_t newClass = ClassOf(newUnits);
  if (oldClass == newClass) return block;
  if (FFreeList[newClass]) {
    uint32_t shrunk = RemoveNode(newClass);
    Copy(shrunk, block, UnitsOf(newClass) * UnitSize);
    InsertNode(block, oldClass);
    return shrunk;
  }
  SplitBlock(block, oldClass, newClass);
  return block;
}

// ---------------------------------------------------------------------------
// The model, shared by encoder and decoder.

// A secondary escape estimate: its mean is Summ >> Shift.
struct TSEE2Record {
  uint16_t Summ;
  uint8_t Shift;
  uint8_t Count;
};

// A state copied out of the heap.
struct TPPMState {
  uint8_t Symbol;
  uint8_t Freq;
  uint32_t Successor;
};

// Escape estimates of one-symbol contexts by the top bits of their
// probability.
constexpr uint8_t ExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
// Initial escape weights of the one-symbol probability table by column.
constexpr uint16_t InitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};

class TPPMModel {
 public:
  TPPMModel(TPPMHeap& heap, int32_t maxOrder) : FHeap(heap), FMaxOrder(maxOrder) {}

 protected:
  // Context, 12 bytes: NumStats (16), SummFreq (16) and Stats (32) or the
  // single state, Suffix (32).
  uint32_t NumStats(uint32_t context) { return FHeap.Word(context); }
  void SetNumStats(uint32_t context, uint32_t count) { FHeap.SetWord(context, uint16_t(count)); }
  uint32_t SummFreq(uint32_t context) { return FHeap.Word(context + 2); }
  void SetSummFreq(uint32_t context, uint32_t sum) { FHeap.SetWord(context + 2, uint16_t(sum)); }
  uint32_t Stats(uint32_t context) { return FHeap.Long(context + 4); }
  void SetStats(uint32_t context, uint32_t stats) { FHeap.SetLong(context + 4, stats); }
  uint32_t Suffix(uint32_t context) { return FHeap.Long(context + 8); }
  void SetSuffix(uint32_t context, uint32_t suffix) { FHeap.SetLong(context + 8, suffix); }
  static uint32_t OneState(uint32_t context) { return context + 2; }
  bool IsBuilt(uint32_t context) { return context != 0 && NumStats(context) > 0; }

  // State, 6 bytes: Symbol (8), Freq (8), Successor (32).
  uint32_t Symbol(uint32_t state) { return FHeap.Byte(state); }
  uint32_t Freq(uint32_t state) { return FHeap.Byte(state + 1); }
  void SetFreq(uint32_t state, uint32_t freq) { FHeap.SetByte(state + 1, uint8_t(freq)); }
  uint32_t Successor(uint32_t state) { return FHeap.Long(state + 2); }
  void SetSuccessor(uint32_t state, uint32_t successor) { FHeap.SetLong(state + 2, successor); }
  TPPMState LoadState(uint32_t state) { return {uint8_t(Symbol(state)), uint8_t(Freq(state)), Successor(state)}; }
  void StoreState(uint32_t state, const TPPMState& value);
  void SwapStates(uint32_t first, uint32_t second);
  uint32_t FindState(uint32_t context, uint32_t symbol);
  // The state list of a context with `count` states, bounds-checked once so
  // that the coding loops can walk it directly.
  const uint8_t* StateList(uint32_t stats, uint32_t count) { return FHeap.At(stats, count * StateSize); }
  uint32_t SuffixNumStats(uint32_t context);

  void StartModel();
  void RestartModel();
  void ClearMask();

  uint16_t& BinSumm(uint32_t context);
  void BinFound(uint32_t context, uint16_t& probability);
  void BinEscape(uint32_t context, uint16_t& probability);
  void FirstFound(uint32_t context, uint32_t state);
  void Update1(uint32_t context, uint32_t state);
  void MaskAll(uint32_t context);
  uint32_t MakeEscFreq2(uint32_t context);
  void Update2(uint32_t context, uint32_t state);
  void Escape2(uint32_t context, uint32_t scale);
  bool EscapeToSuffix();
  void AfterSymbol();

  TPPMHeap& FHeap;
  int32_t FMaxOrder;
  uint32_t FMinContext = 0;
  uint32_t FFoundState = 0;
  uint8_t FEscCount = 0;
  uint8_t FCharMask[256]{};
  int32_t FNumMasked = 0;

 private:
  void BuildTables();
  void Rescale(uint32_t context);
  void HalveFrequencies(uint32_t context, uint32_t stats, uint32_t count, int32_t& escFreq);
  bool UpdateModel();
  bool UpdateSuffix(const TPPMState& found, uint32_t& suffixState);
  bool AddSymbolToContexts(const TPPMState& found, uint32_t successor);
  bool CreateSuccessors(int32_t skip, uint32_t p1);
  bool CollectSuccessorStates(int32_t skip, uint32_t p1, uint32_t upBranch, uint32_t* states,
                              int32_t& count, uint32_t& context);
  uint32_t UpStateFreq(uint32_t context, uint32_t symbol);

  uint32_t FMaxContext = 0;
  uint32_t FPendingContext = 0;  // the newest context that is needed but not built yet
  int32_t FOrderFall = 0;
  int32_t FInitEsc = 0;
  int32_t FPrevSuccess = 0;
  uint8_t FPrintCount = 0;  // kept with the model state; it does not shape the stream
  uint8_t FNS2Indx[256]{};
  uint8_t FNS2BSIndx[256]{};
  uint16_t FBinSumm[128][16]{};
  TSEE2Record FSEE2Cont[43][8]{};
  TSEE2Record FDummySEE2{};
  TSEE2Record* FSEE = nullptr;  // estimate used for the current masked context
};

void TPPMModel::StoreState(uint32_t state, const TPPMState& value) {
  FHeap.SetByte(state, value.Symbol);
  FHeap.SetByte(state + 1, value.Freq);
  FHeap.SetLong(state + 2, value.Successor);
}

void TPPMModel::SwapStates(uint32_t first, uint32_t second) {
  TPPMState held = LoadState(first);
  FHeap.Copy(first, second, StateSize);
  StoreState(second, held);
}

uint32_t TPPMModel::FindState(uint32_t context, uint32_t symbol) {
  uint32_t stats = Stats(context);
  uint32_t count = NumStats(context);
  const uint8_t* list = StateList(stats, count);
  for (uint32_t index = 0; index < count; ++index)
    if (list[index * StateSize] == symbol) return stats + index * StateSize;
  return 0;
}

uint32_t TPPMModel::SuffixNumStats(uint32_t context) {
  uint32_t suffix = Suffix(context);
  if (!suffix) throw EPPMModelError();
  uint32_t count = NumStats(suffix);
  if (count == 0 || count > 256) throw EPPMModelError();
  return count;
}

void TPPMModel::BuildTables() {
  for (uint32_t i = 0; i < 256; ++i) {
    if (i < 4) FNS2Indx[i] = uint8_t(i);
    else if (i < 12) FNS2Indx[i] = uint8_t((i - 4) / 2 + 4);
    else if (i < 44) FNS2Indx[i] = uint8_t((i - 12) / 4 + 8);
    else FNS2Indx[i] = uint8_t((i - 44) / 8 + 16);
    FNS2BSIndx[i] = uint8_t(i < 6 ? 2 * i : i < 50 ? 12 : 14);
  }
  for (int32_t k = 0; k < 128; ++k)
    for (int32_t m = 0; m < 16; ++m) FBinSumm[k][m] = uint16_t(BinScale - InitBinEsc[m] / (k + 2));
  for (int32_t i = 0; i < 43; ++i)
    for (int32_t k = 0; k < 8; ++k) FSEE2Cont[i][k] = {uint16_t((4 * i + 10) * 8), 3, 3};
  FDummySEE2 = {0, PeriodBits, 0};
}

void TPPMModel::StartModel() {
  FHeap.Initialise();
  uint32_t root = FHeap.AllocContext();
  uint32_t stats = FHeap.AllocUnits(256 / 2);
  if (!root || !stats) throw EPPMModelError();
  SetNumStats(root, 256);
  SetSummFreq(root, 257);
  SetStats(root, stats);
  SetSuffix(root, 0);
  for (uint32_t symbol = 0; symbol < 256; ++symbol)
    StoreState(stats + symbol * StateSize, {uint8_t(symbol), 1, 0});
  FPrevSuccess = 0;
  // A chain of contexts for symbol 0 up to the model order, as if the text
  // were preceded by zero bytes; the deepest is not built yet.
  uint32_t previous = root;
  uint32_t previousState = stats;
  for (int32_t order = 1; order <= FMaxOrder; ++order) {
    uint32_t context = FHeap.AllocContext();
    if (!context) throw EPPMModelError();
    SetNumStats(context, order < FMaxOrder ? 1 : 0);
    StoreState(OneState(context), {0, 1, 0});
    SetSuffix(context, previous);
    SetSuccessor(previousState, context);
    previous = context;
    previousState = OneState(context);
  }
  FPendingContext = previous;
  FMinContext = FMaxContext = Suffix(previous);
  FOrderFall = 1;
  BuildTables();
  std::fill(std::begin(FCharMask), std::end(FCharMask), 0);
  FEscCount = 1;
  FPrintCount = 1;
}

void TPPMModel::RestartModel() {
  ++RestartCount;
  StartModel();
  FEscCount = 0;
  FPrintCount = 255;
}

void TPPMModel::ClearMask() {
  FEscCount = 1;
  std::fill(std::begin(FCharMask), std::end(FCharMask), 0);
}

// ----- one-symbol contexts

uint16_t& TPPMModel::BinSumm(uint32_t context) {
  uint32_t freq = Freq(OneState(context));
  if (freq == 0 || freq > 128) throw EPPMModelError();
  return FBinSumm[freq - 1][FPrevSuccess + FNS2BSIndx[SuffixNumStats(context) - 1]];
}

void TPPMModel::BinFound(uint32_t context, uint16_t& probability) {
  uint32_t state = OneState(context);
  FFoundState = state;
  if (Freq(state) < 128) SetFreq(state, Freq(state) + 1);
  probability = uint16_t(probability + Interval - ((probability + 32) >> PeriodBits));
  FPrevSuccess = 1;
}

void TPPMModel::BinEscape(uint32_t context, uint16_t& probability) {
  probability = uint16_t(probability - ((probability + 32) >> PeriodBits));
  FInitEsc = ExpEscape[probability >> 10];
  FNumMasked = 1;
  FCharMask[Symbol(OneState(context))] = FEscCount;
  FPrevSuccess = 0;
  FFoundState = 0;
}

// ----- contexts with several symbols, nothing masked

void TPPMModel::FirstFound(uint32_t context, uint32_t state) {
  FPrevSuccess = 2 * Freq(state) > SummFreq(context);
  FFoundState = state;
  SetFreq(state, Freq(state) + FreqStep);
  SetSummFreq(context, SummFreq(context) + FreqStep);
  if (int32_t(Freq(state)) > MaxFreq) Rescale(context);
}

void TPPMModel::Update1(uint32_t context, uint32_t state) {
  FPrevSuccess = 0;
  SetFreq(state, Freq(state) + FreqStep);
  SetSummFreq(context, SummFreq(context) + FreqStep);
  if (Freq(state) > Freq(state - StateSize)) {
    SwapStates(state, state - StateSize);
    state -= StateSize;
  }
  FFoundState = state;
  if (int32_t(Freq(state)) > MaxFreq) Rescale(context);
}

void TPPMModel::MaskAll(uint32_t context) {
  uint32_t count = NumStats(context);
  const uint8_t* list = StateList(Stats(context), count);
  FNumMasked = int32_t(count);
  for (uint32_t index = 0; index < count; ++index) FCharMask[list[index * StateSize]] = FEscCount;
  FPrevSuccess = 0;
  FFoundState = 0;
}

// ----- contexts with masked symbols

// The escape frequency of a context after an escape from a longer one,
// from the secondary estimate chosen by the context's shape.
uint32_t TPPMModel::MakeEscFreq2(uint32_t context) {
  int32_t count = int32_t(NumStats(context));
  if (count == 256) {
    FSEE = &FDummySEE2;
    return 1;
  }
  int32_t diff = count - FNumMasked;
  if (diff < 1) throw EPPMModelError();
  int32_t column = (diff < int32_t(SuffixNumStats(context)) - count) +
                   2 * (int32_t(SummFreq(context)) < 11 * count) + 4 * (FNumMasked > diff);
  FSEE = &FSEE2Cont[FNS2Indx[diff - 1]][column];
  uint32_t mean = FSEE->Summ >> FSEE->Shift;
  FSEE->Summ = uint16_t(FSEE->Summ - mean);
  uint32_t escFreq = mean & 1023;
  return escFreq ? escFreq : 1;
}

void TPPMModel::Update2(uint32_t context, uint32_t state) {
  if (FSEE->Shift < PeriodBits && --FSEE->Count == 0) {
    FSEE->Summ = uint16_t(FSEE->Summ + FSEE->Summ);
    FSEE->Count = uint8_t(3 << FSEE->Shift++);
  }
  FFoundState = state;
  SetFreq(state, Freq(state) + FreqStep);
  SetSummFreq(context, SummFreq(context) + FreqStep);
  if (int32_t(Freq(state)) > MaxFreq) Rescale(context);
  ++FEscCount;
}

void TPPMModel::Escape2(uint32_t context, uint32_t scale) {
  FSEE->Summ = uint16_t(FSEE->Summ + scale);
  FNumMasked = int32_t(NumStats(context));
  FFoundState = 0;
}

// Moves to the next shorter context that has a symbol not seen yet; false
// past the root (the end of the stream).
bool TPPMModel::EscapeToSuffix() {
  do {
    ++FOrderFall;
    FMinContext = Suffix(FMinContext);
    if (!FMinContext) return false;
  } while (int32_t(NumStats(FMinContext)) == FNumMasked);
  return true;
}

void TPPMModel::AfterSymbol() {
  uint32_t successor = Successor(FFoundState);
  if (FOrderFall == 0 && IsBuilt(successor)) {
    FMinContext = FMaxContext = successor;
    return;
  }
  if (!UpdateModel()) RestartModel();
  if (FEscCount == 0) ClearMask();
}

// ----- rescaling

void TPPMModel::Rescale(uint32_t context) {
  uint32_t oldCount = NumStats(context);
  uint32_t stats = Stats(context);
  if (FFoundState < stats || (FFoundState - stats) % StateSize != 0 ||
      FFoundState >= stats + oldCount * StateSize)
    throw EPPMModelError();
  for (uint32_t state = FFoundState; state != stats; state -= StateSize)
    SwapStates(state, state - StateSize);
  SetFreq(stats, Freq(stats) + FreqStep);
  SetSummFreq(context, SummFreq(context) + FreqStep);
  int32_t escFreq = int32_t(SummFreq(context)) - int32_t(Freq(stats));
  HalveFrequencies(context, stats, oldCount, escFreq);
  uint32_t last = stats + (oldCount - 1) * StateSize;
  if (Freq(last) == 0) {
    uint32_t zeros = 0;
    do {
      ++zeros;
      last -= StateSize;
    } while (Freq(last) == 0);
    escFreq += int32_t(zeros);
    SetNumStats(context, oldCount - zeros);
    if (oldCount - zeros == 1) {
      TPPMState single = LoadState(stats);
      do {
        single.Freq = uint8_t(single.Freq - (single.Freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      FHeap.FreeUnits(stats, (oldCount + 1) >> 1);
      StoreState(OneState(context), single);
      FFoundState = OneState(context);
      return;
    }
  }
  escFreq -= escFreq >> 1;
  SetSummFreq(context, SummFreq(context) + uint32_t(escFreq));
  uint32_t oldUnits = (oldCount + 1) >> 1;
  uint32_t newUnits = (NumStats(context) + 1) >> 1;
  if (oldUnits != newUnits) SetStats(context, FHeap.ShrinkUnits(stats, oldUnits, newUnits));
  FFoundState = Stats(context);
}

// Halves every frequency (rounding up while the model is below its top
// order), keeps the list sorted by descending frequency and recomputes the
// sum; escFreq loses the old frequencies.
void TPPMModel::HalveFrequencies(uint32_t context, uint32_t stats, uint32_t count, int32_t& escFreq) {
  uint32_t adder = FOrderFall != 0;
  SetFreq(stats, (Freq(stats) + adder) >> 1);
  uint32_t sum = Freq(stats);
  for (uint32_t index = 1; index < count; ++index) {
    uint32_t state = stats + index * StateSize;
    escFreq -= int32_t(Freq(state));
    SetFreq(state, (Freq(state) + adder) >> 1);
    sum += Freq(state);
    if (Freq(state) <= Freq(state - StateSize)) continue;
    TPPMState moving = LoadState(state);
    uint32_t place = state;
    do {
      FHeap.Copy(place, place - StateSize, StateSize);
      place -= StateSize;
    } while (place != stats && moving.Freq > Freq(place - StateSize));
    StoreState(place, moving);
  }
  SetSummFreq(context, sum);
}

// ----- model update

bool TPPMModel::UpdateModel() {
  TPPMState found = LoadState(FFoundState);
  uint32_t suffixState = 0;
  if (!UpdateSuffix(found, suffixState)) return false;
  if (FOrderFall == 0) {
    if (!CreateSuccessors(2, 0)) return false;
    FMinContext = FMaxContext = Successor(FFoundState);
    return true;
  }
  int32_t skip = 0;
  uint32_t successor;
  if (--FOrderFall == 0) {
    successor = found.Successor;
    skip = 1;
  } else {
    successor = FHeap.AllocContext();
    if (!successor) return false;
    SetNumStats(successor, 0);
  }
  if (FPendingContext && NumStats(FPendingContext) == 0) {
    FHeap.SetByte(OneState(FPendingContext), found.Symbol);
    SetSuccessor(OneState(FPendingContext), successor);
  }
  if (!AddSymbolToContexts(found, successor)) return false;
  if (found.Successor) {
    if (NumStats(found.Successor) == 0 && !CreateSuccessors(skip, suffixState)) return false;
    FMinContext = Successor(FFoundState);
  } else {
    SetSuccessor(FFoundState, successor);
    ++FOrderFall;
  }
  FMaxContext = FMinContext;
  FPendingContext = successor;
  return true;
}

// The found symbol also gains in the next shorter context. suffixState is
// that context's state of the symbol, where it now stands.
bool TPPMModel::UpdateSuffix(const TPPMState& found, uint32_t& suffixState) {
  uint32_t suffix = Suffix(FMinContext);
  if (found.Freq >= MaxFreq / 4 || !suffix) return true;
  if (NumStats(suffix) == 1) {
    suffixState = OneState(suffix);
    if (Freq(suffixState) < 32) SetFreq(suffixState, Freq(suffixState) + 1);
    return true;
  }
  suffixState = FindState(suffix, found.Symbol);
  if (!suffixState) throw EPPMModelError();
  if (suffixState != Stats(suffix) && Freq(suffixState) >= Freq(suffixState - StateSize)) {
    SwapStates(suffixState, suffixState - StateSize);
    suffixState -= StateSize;
  }
  if (Freq(suffixState) < SuffixGainLimit) {
    SetFreq(suffixState, Freq(suffixState) + 2);
    SetSummFreq(suffix, SummFreq(suffix) + 2);
  }
  return true;
}

// Adds the found symbol to every context from the longest one down to the
// one it was found in, with `successor` as its successor there.
bool TPPMModel::AddSymbolToContexts(const TPPMState& found, uint32_t successor) {
  uint32_t minCount = NumStats(FMinContext);
  // For a one-symbol context this reads the single state's symbol and
  // frequency as the sum, as the stored streams were made.
  uint32_t s0 = SummFreq(FMinContext) - minCount - (found.Freq - 1u);
  for (uint32_t context = FMaxContext; context != FMinContext; context = Suffix(context)) {
    if (!context) throw EPPMModelError();
    uint32_t count = NumStats(context);
    if (count == 0 || count >= 256) throw EPPMModelError();
    if (count == 1) {
      uint32_t stats = FHeap.AllocUnits(1);
      if (!stats) return false;
      FHeap.Copy(stats, OneState(context), StateSize);
      SetStats(context, stats);
      SetFreq(stats, Freq(stats) < MaxFreq / 4 - 1 ? Freq(stats) * 2 : MaxFreq - 4);
      SetSummFreq(context, Freq(stats) + uint32_t(FInitEsc) + (minCount > 3));
    } else {
      if ((count & 1) == 0) {
        uint32_t stats = FHeap.ExpandUnits(Stats(context), count >> 1);
        if (!stats) return false;
        SetStats(context, stats);
      }
      uint32_t sum = SummFreq(context);
      SetSummFreq(context, sum + (2 * count < minCount) + 2 * ((4 * count <= minCount) & (sum <= 8 * count)));
    }
    uint32_t sum = SummFreq(context);
    uint32_t cf = 2u * found.Freq * (sum + 6);
    uint32_t sf = s0 + sum;
    uint32_t freq;
    if (cf < 6 * sf) {
      freq = 1 + (cf > sf) + (cf >= 4 * sf);
      SetSummFreq(context, sum + 3);
    } else {
      freq = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      SetSummFreq(context, sum + freq);
    }
    StoreState(Stats(context) + count * StateSize, {found.Symbol, uint8_t(freq), successor});
    SetNumStats(context, count + 1);
  }
  return true;
}

// Builds the contexts that follow the found symbol where the model only
// knew they were needed. With skip 0 the found state gets a new context of
// its own; with skip 1 or 2 the pending context it points to is built in
// place (skip 2: the found context is at the top order, so the new context
// drops its oldest symbol). False when the heap runs out.
bool TPPMModel::CreateSuccessors(int32_t skip, uint32_t p1) {
  uint32_t upBranch = Successor(FFoundState);
  if (!upBranch || NumStats(upBranch) != 0) return false;
  uint32_t states[MaxModelOrder + 2];
  int32_t count = 0;
  uint32_t context = 0;
  if (!CollectSuccessorStates(skip, p1, upBranch, states, count, context)) return false;
  TPPMState upState = LoadState(OneState(upBranch));
  uint32_t contextCount = NumStats(context);
  if (contextCount >= 2) {
    uint32_t state = FindState(context, upState.Symbol);
    if (!state) return false;
    upState.Freq = uint8_t(UpStateFreq(context, Freq(state) - 1));
  } else if (contextCount == 1) {
    upState.Freq = uint8_t(Freq(OneState(context)));
  } else {
    return false;
  }
  SetFreq(OneState(upBranch), upState.Freq);
  while (count > 0) {
    uint32_t child = FHeap.AllocContext();
    if (!child) return false;
    SetSuccessor(states[--count], child);
    SetNumStats(child, 1);
    StoreState(OneState(child), upState);
    SetSuffix(child, context);
    context = child;
  }
  if (FOrderFall == 0) {
    SetNumStats(upBranch, 1);
    SetSuffix(upBranch, context);
  }
  return true;
}

// Walks down the suffixes from the current context collecting the states of
// the found symbol that still point to upBranch; `context` ends at the first
// context that already follows the symbol (or at the root).
bool TPPMModel::CollectSuccessorStates(int32_t skip, uint32_t p1, uint32_t upBranch, uint32_t* states,
                                       int32_t& count, uint32_t& context) {
  uint32_t symbol = Symbol(FFoundState);
  context = FMinContext;
  if (skip == 0) {
    states[count++] = FFoundState;
    if (!Suffix(context)) return true;
  }
  if (skip == 2 && !(context = Suffix(context))) return false;
  uint32_t state = p1;
  for (;;) {
    if (!(context = Suffix(context))) return false;
    if (!state) state = NumStats(context) == 1 ? OneState(context) : FindState(context, symbol);
    if (!state) return false;
    if (Successor(state) != upBranch) {
      context = Successor(state);
      return context != 0;
    }
    if (count >= MaxModelOrder + 1) return false;
    states[count++] = state;
    if (!Suffix(context)) return true;
    state = 0;
  }
}

// Frequency of the symbol in the new contexts, from its frequency (less 1)
// in the context they hang below.
uint32_t TPPMModel::UpStateFreq(uint32_t context, uint32_t cf) {
  uint32_t s0 = SummFreq(context) - NumStats(context) - cf;
  if (s0 >= 2 * cf) return 1 + (s0 < 5 * cf);
  // s0 is never 0 here in a sound model (every sum keeps an escape share);
  // the guard keeps a damaged one from dividing by zero.
  if (s0 == 0) return 1;
  return 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
}

// ---------------------------------------------------------------------------
// Encoder.

class TPPMEncoder : public TPPMModel {
 public:
  TPPMEncoder(TPPMHeap& heap, int32_t maxOrder, uint8_t* out, int32_t capacity)
      : TPPMModel(heap, maxOrder), FOut(out), FCapacity(capacity) {}
  int32_t Run(const uint8_t* in, int32_t size);

 private:
  void Put(uint32_t byte);
  void Encode(uint32_t low, uint32_t high, uint32_t scale);
  void EncodeBin(uint32_t low, uint32_t high);
  void Normalize();
  void Flush();
  void EncodeBinSymbol(int32_t symbol);
  void EncodeSymbol1(int32_t symbol);
  void EncodeSymbol2(int32_t symbol);

  uint8_t* FOut;
  int32_t FCapacity;
  int32_t FPos = 0;
  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFF;
};

void TPPMEncoder::Put(uint32_t byte) {
  if (FPos >= FCapacity) throw EPPMStreamError();
  FOut[FPos++] = uint8_t(byte);
}

void TPPMEncoder::Normalize() {
  for (;;) {
    if ((FLow ^ (FLow + FRange)) >= RangeTop) {
      if (FRange >= RangeBottom) return;
      FRange = (0u - FLow) & (RangeBottom - 1);
    }
    Put(FLow >> 24);
    FLow <<= 8;
    FRange <<= 8;
  }
}

void TPPMEncoder::Encode(uint32_t low, uint32_t high, uint32_t scale) {
  if (scale == 0 || high <= low || high > scale || (FRange /= scale) == 0) throw EPPMModelError();
  FLow += low * FRange;
  FRange *= high - low;
  Normalize();
}

void TPPMEncoder::EncodeBin(uint32_t low, uint32_t high) {
  if (high <= low) throw EPPMModelError();
  FRange >>= TotBits;
  FLow += low * FRange;
  FRange *= high - low;
  Normalize();
}

void TPPMEncoder::Flush() {
  for (int32_t index = 0; index < 4; ++index) {
    Put(FLow >> 24);
    FLow <<= 8;
  }
}

void TPPMEncoder::EncodeBinSymbol(int32_t symbol) {
  uint16_t& probability = BinSumm(FMinContext);
  uint32_t p = probability;
  if (int32_t(Symbol(OneState(FMinContext))) == symbol) {
    BinFound(FMinContext, probability);
    EncodeBin(0, p);
  } else {
    BinEscape(FMinContext, probability);
    EncodeBin(p, BinScale);
  }
}

void TPPMEncoder::EncodeSymbol1(int32_t symbol) {
  uint32_t scale = SummFreq(FMinContext);
  uint32_t stats = Stats(FMinContext);
  uint32_t count = NumStats(FMinContext);
  if (int32_t(Symbol(stats)) == symbol) {
    uint32_t high = Freq(stats);
    FirstFound(FMinContext, stats);
    return Encode(0, high, scale);
  }
  const uint8_t* list = StateList(stats, count);
  uint32_t low = list[1];
  for (uint32_t index = 1; index < count; ++index) {
    uint32_t freq = list[index * StateSize + 1];
    if (int32_t(list[index * StateSize]) == symbol) {
      Update1(FMinContext, stats + index * StateSize);
      return Encode(low, low + freq, scale);
    }
    low += freq;
  }
  MaskAll(FMinContext);
  Encode(low, scale, scale);
}

void TPPMEncoder::EncodeSymbol2(int32_t symbol) {
  uint32_t escFreq = MakeEscFreq2(FMinContext);
  uint32_t stats = Stats(FMinContext);
  uint32_t count = NumStats(FMinContext);
  int32_t unmasked = int32_t(count) - FNumMasked;
  const uint8_t* list = StateList(stats, count);
  uint32_t low = 0;
  uint32_t found = 0;
  uint32_t foundLow = 0;
  uint32_t index = 0;
  // The unmasked states before the symbol are masked as they are passed;
  // those after it only add to the scale.
  for (; index < count && unmasked > 0 && !found; ++index) {
    uint32_t stateSymbol = list[index * StateSize];
    if (FCharMask[stateSymbol] == FEscCount) continue;
    --unmasked;
    FCharMask[stateSymbol] = FEscCount;
    if (int32_t(stateSymbol) == symbol) {
      found = stats + index * StateSize;
      foundLow = low;
    }
    low += list[index * StateSize + 1];
  }
  for (; index < count && unmasked > 0; ++index) {
    if (FCharMask[list[index * StateSize]] == FEscCount) continue;
    --unmasked;
    low += list[index * StateSize + 1];
  }
  uint32_t scale = low + escFreq;
  if (!found) {
    Escape2(FMinContext, scale);
    return Encode(low, scale, scale);
  }
  uint32_t freq = Freq(found);
  Update2(FMinContext, found);
  Encode(foundLow, foundLow + freq, scale);
}

int32_t TPPMEncoder::Run(const uint8_t* in, int32_t size) {
  RestartCount = 0;
  StartModel();
  for (int32_t position = 0;; ++position) {
    int32_t symbol = position < size ? in[position] : EndSymbol;
    uint32_t count = NumStats(FMinContext);
    if (count == 0) throw EPPMModelError();
    count == 1 ? EncodeBinSymbol(symbol) : EncodeSymbol1(symbol);
    while (!FFoundState) {
      if (!EscapeToSuffix()) {
        // Only the end symbol may escape past the root.
        if (symbol != EndSymbol) throw EPPMModelError();
        Flush();
        return FPos;
      }
      EncodeSymbol2(symbol);
    }
    AfterSymbol();
  }
}

// ---------------------------------------------------------------------------
// Decoder.

class TPPMDecoder : public TPPMModel {
 public:
  TPPMDecoder(TPPMHeap& heap, int32_t maxOrder, const uint8_t* in, int32_t size)
      : TPPMModel(heap, maxOrder), FIn(in), FSize(size) {}
  int32_t Run(uint8_t* out, int32_t capacity);

 private:
  uint32_t Get() { return FPos < FSize ? FIn[FPos++] : 0xFF; }
  uint32_t Count(uint32_t scale);
  uint32_t BinCount();
  void Decode(uint32_t low, uint32_t high);
  void DecodeBinSymbol();
  void DecodeSymbol1();
  void DecodeSymbol2();

  const uint8_t* FIn;
  int32_t FSize;
  int32_t FPos = 0;
  uint32_t FLow = 0;
  uint32_t FCode = 0;
  uint32_t FRange = 0xFFFFFFFF;
};

// The coded count within [0, scale); a count outside means the stream was
// not made by the encoder.
uint32_t TPPMDecoder::Count(uint32_t scale) {
  if (scale == 0 || (FRange /= scale) == 0) throw EPPMStreamError();
  uint32_t count = (FCode - FLow) / FRange;
  if (count >= scale) throw EPPMStreamError();
  return count;
}

uint32_t TPPMDecoder::BinCount() {
  FRange >>= TotBits;
  uint32_t count = (FCode - FLow) / FRange;
  if (count >= uint32_t(BinScale)) throw EPPMStreamError();
  return count;
}

void TPPMDecoder::Decode(uint32_t low, uint32_t high) {
  if (high <= low) throw EPPMStreamError();
  FLow += low * FRange;
  FRange *= high - low;
  for (;;) {
    if ((FLow ^ (FLow + FRange)) >= RangeTop) {
      if (FRange >= RangeBottom) return;
      FRange = (0u - FLow) & (RangeBottom - 1);
    }
    FCode = (FCode << 8) | Get();
    FLow <<= 8;
    FRange <<= 8;
  }
}

void TPPMDecoder::DecodeBinSymbol() {
  uint16_t& probability = BinSumm(FMinContext);
  uint32_t p = probability;
  if (BinCount() < p) {
    BinFound(FMinContext, probability);
    Decode(0, p);
  } else {
    BinEscape(FMinContext, probability);
    Decode(p, BinScale);
  }
}

void TPPMDecoder::DecodeSymbol1() {
  uint32_t scale = SummFreq(FMinContext);
  uint32_t stats = Stats(FMinContext);
  uint32_t count = NumStats(FMinContext);
  uint32_t target = Count(scale);
  const uint8_t* list = StateList(stats, count);
  uint32_t high = list[1];
  if (target < high) {
    FirstFound(FMinContext, stats);
    return Decode(0, high);
  }
  for (uint32_t index = 1; index < count; ++index) {
    uint32_t freq = list[index * StateSize + 1];
    high += freq;
    if (target < high) {
      Update1(FMinContext, stats + index * StateSize);
      return Decode(high - freq, high);
    }
  }
  MaskAll(FMinContext);
  Decode(high, scale);
}

void TPPMDecoder::DecodeSymbol2() {
  uint32_t escFreq = MakeEscFreq2(FMinContext);
  uint32_t stats = Stats(FMinContext);
  uint32_t count = NumStats(FMinContext);
  int32_t unmasked = int32_t(count) - FNumMasked;
  const uint8_t* list = StateList(stats, count);
  uint32_t candidates[256];
  int32_t candidateCount = 0;
  uint32_t total = 0;
  for (uint32_t index = 0; index < count && candidateCount < unmasked; ++index) {
    if (FCharMask[list[index * StateSize]] == FEscCount) continue;
    candidates[candidateCount++] = stats + index * StateSize;
    total += list[index * StateSize + 1];
  }
  uint32_t scale = total + escFreq;
  uint32_t target = Count(scale);
  if (target >= total) {
    for (int32_t index = 0; index < candidateCount; ++index) FCharMask[Symbol(candidates[index])] = FEscCount;
    Escape2(FMinContext, scale);
    return Decode(total, scale);
  }
  uint32_t high = 0;
  for (int32_t index = 0;; ++index) {
    uint32_t freq = Freq(candidates[index]);
    high += freq;
    if (target < high) {
      Update2(FMinContext, candidates[index]);
      return Decode(high - freq, high);
    }
  }
}

int32_t TPPMDecoder::Run(uint8_t* out, int32_t capacity) {
  RestartCount = 0;
  StartModel();
  for (int32_t index = 0; index < 4; ++index) FCode = (FCode << 8) | Get();
  int32_t decoded = 0;
  for (;;) {
    uint32_t count = NumStats(FMinContext);
    if (count == 0) throw EPPMModelError();
    count == 1 ? DecodeBinSymbol() : DecodeSymbol1();
    while (!FFoundState) {
      if (!EscapeToSuffix()) return decoded;
      DecodeSymbol2();
    }
    // The output area is the exact size the caller expects: a stream that
    // codes more bytes is damaged.
    if (decoded >= capacity) throw EPPMStreamError();
    out[decoded++] = uint8_t(Symbol(FFoundState));
    AfterSymbol();
  }
}

// ---------------------------------------------------------------------------

std::mutex FCSect;

constexpr uint32_t HeaderSize = 4;

uint32_t MakeHeader(int32_t maxOrder, int32_t memoryMB) {
  return uint32_t(maxOrder - 1) | (uint32_t(memoryMB - 1) << 4) | (PPMVariant << 12);
}

int32_t ModeIndex(int32_t mode) { return std::clamp(mode, 1, 9) - 1; }

// Holds the PPM lock for a scope.
class TPPMLock {
 public:
  TPPMLock() { LockForPPMCompression(); }
  ~TPPMLock() { UnlockForPPMCompression(); }
  TPPMLock(const TPPMLock&) = delete;
  TPPMLock& operator=(const TPPMLock&) = delete;
};

}  // namespace

int32_t PPMLastRestartCount() { return RestartCount; }

void LockForPPMCompression() { FCSect.lock(); }
void UnlockForPPMCompression() { FCSect.unlock(); }

int32_t PPMCompressBuffer(const uint8_t* inBuf, int32_t inSize, uint8_t* outBuf, int32_t outCapacity,
                          int32_t memoryMB, int32_t maxOrder) {
  if (inSize < 0 || outCapacity < int32_t(HeaderSize) || memoryMB < 1 || memoryMB > 256 ||
      maxOrder < 1 || maxOrder > MaxModelOrder)
    return 0;
  TPPMHeap heap;
  if (!heap.Start(uint32_t(memoryMB))) return 0;
  StoreValue(outBuf, MakeHeader(maxOrder, memoryMB));
  try {
    TPPMEncoder encoder(heap, maxOrder, outBuf + HeaderSize, outCapacity - int32_t(HeaderSize));
    return int32_t(HeaderSize) + encoder.Run(inBuf, inSize);
  } catch (const EPPMModelError&) {
    return 0;
  } catch (const EPPMStreamError&) {
    return 0;
  }
}

int32_t PPMDecompressBuffer(const uint8_t* inBuf, int32_t inSize, uint8_t* outBuf, int32_t outCapacity) {
  if (inSize < int32_t(HeaderSize) || outCapacity < 0) return 0;
  uint32_t header = LoadValue<uint32_t>(inBuf);
  if (((header >> 12) & 15) != PPMVariant) return 0;
  int32_t maxOrder = int32_t(header & 15) + 1;
  int32_t memoryMB = int32_t((header >> 4) & 255) + 1;
  TPPMHeap heap;
  if (!heap.Start(uint32_t(memoryMB))) return 0;
  try {
    TPPMDecoder decoder(heap, maxOrder, inBuf + HeaderSize, inSize - int32_t(HeaderSize));
    return decoder.Run(outBuf, outCapacity);
  } catch (const EPPMModelError&) {
    return -1;
  } catch (const EPPMStreamError&) {
    return -1;
  }
}

void PPMCompressBuf(const void* inBuf, int32_t inSize, TZIXHeapBuffer& outBuf, int32_t& outSize,
                    int32_t compressionMode) {
  outBuf.reset();
  outSize = CheckedAdd(CheckedAdd(CheckSize(inSize), inSize / 20), 50);
  int32_t mode = ModeIndex(compressionMode);
  {
    TPPMLock lock;
    outBuf = HeapAllocate(outSize, true);
    outSize = PPMCompressBuffer(static_cast<const uint8_t*>(inBuf), inSize, outBuf.get(), outSize,
                                PPM_SA[mode], PPM_MO[mode]);
    if (outSize > 0) HeapResize(outBuf, outSize);
  }
  if (outSize <= 0) {
    outBuf.reset();
    throw Exception("PPM Compression error");
  }
}

void PPMDecompressBuf(const void* inBuf, int32_t inSize, TZIXHeapBuffer& outBuf, int32_t& outSize) {
  outBuf.reset();
  if (outSize <= 0) throw Exception("PPM DecpmpressBuf: OutSize must be set");
  {
    TPPMLock lock;
    outBuf = HeapAllocate(outSize, true);
    outSize = PPMDecompressBuffer(static_cast<const uint8_t*>(inBuf), std::max(inSize, 0), outBuf.get(),
                                  outSize);
  }
  if (outSize <= 0) {
    outBuf.reset();
    outSize = 0;
    throw Exception("PPM Decompression error");
  }
}
