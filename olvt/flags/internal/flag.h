// The one implementation of olvt::CommandLineFlag, FlagImpl, and the typed
// flag layer over it (Flag<T>, FlagValue<T>, FlagOps<T>).
//
// A Flag<T> is constant-initialised static data: FlagImpl, then the value
// holder. FlagImpl initialises itself on first use. The holder takes one
// of four forms, chosen from T:
//   - kWordWithInitByte: trivially copyable values of at most 7 bytes, in
//     one atomic word followed by an init byte that is 1 once initialised,
//     so a non-zero word is an initialised value and a read is one load;
//   - kAtomicWord: trivially copyable 8-byte values in one atomic word;
//   - kSeqLockedWords: other trivially copyable values, in atomic words
//     under a sequence lock;
//   - kHeapPointer: everything else, behind a masked pointer. The value is
//     read without a lock once it is an unprotected-read candidate (bit 0:
//     it came from initialisation or the command line) and has been read
//     under the lock (bit 1). Such a value is never written in place again:
//     it is leaked and a fresh value takes its place. Any other value is
//     assigned in place only where T's assignment completes or leaves the
//     value as it was (AssignsAllOrNothing); otherwise a fresh value is
//     built and takes the old one's place by pointer.

#ifndef OLVT_FLAGS_INTERNAL_FLAG_H_
#define OLVT_FLAGS_INTERNAL_FLAG_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/fast_type_id.h"
#include "olvt/flags/commandlineflag.h"
#include "olvt/flags/internal/commandlineflag.h"
#include "olvt/flags/internal/sequence_lock.h"
#include "olvt/flags/marshalling.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

// Operation codes of a flag's type-erased operation function.
enum class FlagOp {
  kOpAllocate = 0,
  kOpDestroy = 1,
  kOpAssign = 2,
  kOpConstructCopy = 3,
  kOpValueSize = 4,
  kOpTypeTag = 5,
  kOpTypeInfo = 6,
  kOpParse = 7,
  kOpUnparse = 8,
  kOpValueOffset = 9,
};

using FlagOpsFunction = void* (*)(FlagOp, const void*, void*, void*);

template <typename T>
void* FlagOps(FlagOp op, const void* v1, void* v2, void* v3);

template <typename T>
const std::type_info* GenRuntimeTypeId() {
  return &typeid(T);
}

enum class FlagValueStorageKind : uint8_t {
  kWordWithInitByte = 0,
  kAtomicWord = 1,
  kSeqLockedWords = 2,
  kHeapPointer = 3,
};

template <typename T>
constexpr FlagValueStorageKind StorageKind() {
  if constexpr (!std::is_trivially_copyable<T>::value) {
    return FlagValueStorageKind::kHeapPointer;
  } else if constexpr (sizeof(T) < sizeof(int64_t) &&
                       alignof(T) <= alignof(int64_t)) {
    return FlagValueStorageKind::kWordWithInitByte;
  } else if constexpr (sizeof(T) == sizeof(int64_t) &&
                       alignof(T) <= alignof(int64_t)) {
    return FlagValueStorageKind::kAtomicWord;
  } else {
    return FlagValueStorageKind::kSeqLockedWords;
  }
}

// Whether kOpAssign of T either completes or leaves its destination as it
// was: a copy assignment that cannot throw, std::string's (the standard
// gives a throwing string operation no effect), or, for the rest, a copy
// made aside and moved in by a move assignment that cannot throw. A store
// assigns such a value in place; any other it never assigns onto the live
// value (std::vector's assignment, or a member-wise one, may stop half
// way).
template <typename T>
constexpr bool AssignsAllOrNothing() {
  return std::is_nothrow_copy_assignable<T>::value ||
         std::is_same<T, std::string>::value ||
         std::is_nothrow_move_assignable<T>::value;
}

// kOpAssign: the assignment that AssignsAllOrNothing describes.
template <typename T>
void AssignAllOrNothing(T& dst, const T& src) {
  if constexpr (std::is_nothrow_copy_assignable<T>::value ||
                std::is_same<T, std::string>::value) {
    dst = src;
  } else if constexpr (std::is_nothrow_move_assignable<T>::value) {
    T copy(src);
    dst = std::move(copy);
  } else {
    dst = src;
  }
}

// A list of strings, the common flag list, keeps its storage where it can:
// when it has at least as many strings as the new value and each has room
// for its new text, the strings are assigned in place, which allocates
// nothing and so cannot stop half way. Otherwise a copy is moved in.
inline void AssignAllOrNothing(std::vector<std::string>& dst,
                               const std::vector<std::string>& src) {
  bool fits = src.size() <= dst.size();
  for (size_t i = 0; fits && i < src.size(); ++i) {
    fits = src[i].size() <= dst[i].capacity();
  }
  if (!fits) {
    std::vector<std::string> copy(src);
    dst = std::move(copy);
    return;
  }
  std::copy(src.begin(), src.end(), dst.begin());
  dst.erase(dst.begin() + static_cast<std::ptrdiff_t>(src.size()), dst.end());
}

// Help: a text or a generator of it.
enum class FlagHelpKind : uint8_t { kHelpText = 0, kHelpGenerator = 1 };
union FlagHelpSource {
  constexpr explicit FlagHelpSource(const char* text) : literal(text) {}
  constexpr explicit FlagHelpSource(std::string (*gen)()) : gen_func(gen) {}
  const char* literal;
  std::string (*gen_func)();
};
struct FlagHelpArg {
  FlagHelpSource source;
  FlagHelpKind kind;
};
constexpr FlagHelpArg HelpArg(const char* text) {
  return {FlagHelpSource(text), FlagHelpKind::kHelpText};
}
constexpr FlagHelpArg HelpArg(std::string (*gen)()) {
  return {FlagHelpSource(gen), FlagHelpKind::kHelpGenerator};
}

// The default: a generator that constructs it into raw storage, a heap
// value (after a default change), or the value's bytes in one word.
enum class FlagDefaultForm : uint8_t {
  kDefaultDynamic = 0,
  kDefaultGenerator = 1,
  kDefaultInlineWord = 2,
};
using FlagDfltGenFunc = void (*)(void*);
union FlagDefaultSource {
  constexpr explicit FlagDefaultSource(FlagDfltGenFunc gen) : gen_func(gen) {}
  constexpr explicit FlagDefaultSource(int64_t word) : one_word(word) {}
  FlagDfltGenFunc gen_func;
  void* dynamic_value;
  int64_t one_word;
};
struct FlagDefaultArg {
  FlagDefaultSource source;
  FlagDefaultForm kind;
};

// Help text of flags whose help is stripped from this build; help output
// skips flags whose help equals it.
extern const char kStrippedFlagHelp[20];

// A value pointer with two flag bits in its low bits (values are at least
// 4-byte aligned): bit 0, the value is an unprotected-read candidate; bit
// 1, it has been read under the data guard.
class MaskedPointer {
 public:
  using mask_t = uintptr_t;
  static constexpr mask_t kUnprotectedReadCandidate = 0x1;
  static constexpr mask_t kHasBeenRead = 0x2;
  static constexpr mask_t kAllowUnprotectedRead =
      kUnprotectedReadCandidate | kHasBeenRead;
  static constexpr mask_t kPtrMask = ~mask_t{0x3};

  constexpr explicit MaskedPointer(void* ptr) : ptr_(ptr) {}
  MaskedPointer(void* ptr, bool is_candidate) : ptr_(ptr) {
    if (is_candidate) ApplyMask(kUnprotectedReadCandidate);
  }

  void* Ptr() const {
    return reinterpret_cast<void*>(reinterpret_cast<mask_t>(ptr_) & kPtrMask);
  }
  bool AllowsUnprotectedRead() const {
    return (reinterpret_cast<mask_t>(ptr_) & kAllowUnprotectedRead) ==
           kAllowUnprotectedRead;
  }
  bool IsUnprotectedReadCandidate() const {
    return CheckMask(kUnprotectedReadCandidate);
  }
  bool HasBeenRead() const { return CheckMask(kHasBeenRead); }
  void MarkAsRead() { ApplyMask(kHasBeenRead); }
  // Assigns `src` onto the pointed-to value; sets bit 0 when
  // `is_candidate` (bit 1 is kept). The value is as it was when the
  // assignment throws where the type AssignsAllOrNothing.
  void Set(FlagOpsFunction op, const void* src, bool is_candidate);

  void ApplyMask(mask_t mask) {
    ptr_ = reinterpret_cast<void*>(reinterpret_cast<mask_t>(ptr_) | mask);
  }
  bool CheckMask(mask_t mask) const {
    return (reinterpret_cast<mask_t>(ptr_) & mask) != 0;
  }

 private:
  void* ptr_;
};

// Owns a type-erased value: destroys it with the flag's operations.
struct DynValueDeleter {
  explicit DynValueDeleter(FlagOpsFunction op_arg = nullptr);
  void operator()(void* ptr) const;
  FlagOpsFunction op;
};
using FlagValuePtr = std::unique_ptr<void, DynValueDeleter>;

// Replaced heap values that lock-free readers may still hold.
size_t NumLeakedFlagValues();

// Test support: when set, `hook` runs in every thread that initialises a
// flag, before the flag's data is made, so that a test can hold a thread
// there while another forks. Null (the default) turns it off; it is not on
// the path of an initialised flag.
void SetFlagInitHookForTesting(void (*hook)());

// The change callback of one flag, created once and never freed.
struct FlagCallbackRecord {
  void (*func)() = nullptr;
  // Optional: the callback's work that may fail, run on each value before
  // it is stored (see SetCallback).
  void (*prepare)(const void* value) = nullptr;
  olvt::Mutex guard;
};

class FlagState;

class FlagImpl final : public CommandLineFlag {
 public:
  constexpr FlagImpl(const char* name, const char* type_name,
                     const char* filename, FlagOpsFunction op, FlagHelpArg help,
                     FlagValueStorageKind value_kind,
                     bool assigns_all_or_nothing, FlagDefaultArg default_arg)
      : name_(name),
        type_name_(type_name),
        filename_(filename),
        op_(op),
        help_(help.source),
        // Every enumerator fits its field; the masks say so to -Wconversion.
        help_source_kind_(static_cast<uint8_t>(help.kind) & 0x1u),
        value_storage_kind_(static_cast<uint8_t>(value_kind) & 0x3u),
        assigns_all_or_nothing_(static_cast<uint8_t>(assigns_all_or_nothing) &
                                0x1u),
        def_kind_(static_cast<uint8_t>(default_arg.kind) & 0x3u),
        modified_(0),
        on_command_line_(0),
        init_control_(0),
        seq_lock_(),
        callback_(nullptr),
        default_value_(default_arg.source),
        data_guard_{} {}

  // Reads of the typed layer.
  int64_t ReadOneWord() const;
  bool ReadOneBool() const;
  void Read(void* dst) const override;
  void ReadSequenceLockedData(void* dst) const;

  // The typed set: a type check, then a store with a round-trip check for
  // types other than the built-in ones.
  void AssertValidType(const void* type_tag,
                       const std::type_info* (*gen_type_info)()) const;
  void Write(const void* src);

  // Installs the change callback and runs it once. A callback that must
  // not fail once a value is stored (the library's own) gives `prepare`,
  // which does the work that may fail: it runs with the data guard held on
  // every value about to be stored, and on the current value here, after
  // every other step of the store that may throw and before the value
  // changes, so that a value is stored exactly when its preparation
  // completed. `callback` then only commits what was prepared.
  void SetCallback(void (*callback)(),
                   void (*prepare)(const void* value) = nullptr);

  // Stored values since initialisation.
  int64_t ModificationCount() const;

  olvt::Mutex* DataGuard() const;

  // CommandLineFlag.
  std::string_view Name() const override { return name_; }
  std::string_view TypeName() const override { return type_name_; }
  std::string Filename() const override;
  std::string Help() const override;
  std::string DefaultValue() const override;
  std::string CurrentValue() const override;

 private:
  friend class FlagState;

  bool ParseFrom(std::string_view value, FlagSettingMode mode,
                 ValueSource source, std::string& error) override;
  const void* TypeId() const override;
  std::unique_ptr<FlagStateInterface> SaveState() override;
  bool IsSpecifiedOnCommandLine() const override;
  bool ValidateInputValue(std::string_view value) const override;
  void CheckDefaultValueParsingRoundtrip() const override;

  void Init();
  FlagValueStorageKind ValueStorageKind() const {
    return static_cast<FlagValueStorageKind>(value_storage_kind_);
  }
  FlagDefaultForm DefaultKind() const {
    return static_cast<FlagDefaultForm>(def_kind_);
  }
  FlagValuePtr MakeInitValue() const;
  FlagValuePtr TryParse(std::string_view value, std::string& error) const;
  void StoreValue(const void* src, ValueSource source);
  void PutValue(const void* src, ValueSource source);
  void ReplaceValue(const void* src, ValueSource source);
  // Whether the flag's callback has a step that runs before each store.
  bool HasPrepare() const {
    return callback_ != nullptr && callback_->prepare != nullptr;
  }
  void Prepare(const void* value) const;
  bool IsInObjectValue(const void* value) const;
  void InvokeCallback() const;
  bool RestoreState(const FlagState& state);
  // A saved state that takes `value` over once it is made.
  std::unique_ptr<FlagStateInterface> SavedState(FlagValuePtr value,
                                                 bool modified,
                                                 bool on_command_line);

  // The value holder that follows this object inside its Flag<T>.
  void* ValueHolder() const;
  std::atomic<int64_t>& OneWordValue() const;
  std::atomic<uint64_t>* AtomicBufferValue() const;
  std::atomic<MaskedPointer>& PtrStorage() const;

  const char* const name_;
  const char* const type_name_;
  const char* const filename_;
  const FlagOpsFunction op_;
  const FlagHelpSource help_;
  // Written only by the constructor.
  const uint8_t help_source_kind_ : 1;
  const uint8_t value_storage_kind_ : 2;
  // Whether a kHeapPointer value may be assigned in place.
  const uint8_t assigns_all_or_nothing_ : 1;
  uint8_t : 0;
  // Guarded by the data guard.
  uint8_t def_kind_ : 2;
  uint8_t modified_ : 1;
  uint8_t on_command_line_ : 1;
  mutable std::atomic<uint32_t> init_control_;
  SequenceLock seq_lock_;
  FlagCallbackRecord* callback_;
  FlagDefaultSource default_value_;
  alignas(olvt::Mutex) mutable unsigned char data_guard_[sizeof(olvt::Mutex)];
};

// The value holders, one per storage kind.
template <typename T, FlagValueStorageKind Kind = StorageKind<T>()>
struct FlagValue;

template <typename T>
struct FlagValue<T, FlagValueStorageKind::kWordWithInitByte> {
  constexpr FlagValue() : value(0) {}
  std::atomic<int64_t> value;
};

template <typename T>
struct FlagValue<T, FlagValueStorageKind::kAtomicWord> {
  constexpr FlagValue() : value(0) {}
  std::atomic<int64_t> value;
};

template <typename T>
struct FlagValue<T, FlagValueStorageKind::kSeqLockedWords> {
  static constexpr size_t kNumWords =
      (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
  // The default is constructed in place in the words, so they carry the
  // value's alignment too.
  static constexpr size_t kAlign = alignof(T) > alignof(uint64_t)
                                       ? alignof(T)
                                       : alignof(uint64_t);
  constexpr FlagValue() : value{} {}
  alignas(kAlign) std::atomic<uint64_t> value[kNumWords];
};

template <typename T>
struct FlagValue<T, FlagValueStorageKind::kHeapPointer> {
  static constexpr size_t kAlign = alignof(T) < 4 ? 4 : alignof(T);
  constexpr FlagValue() : value(MaskedPointer(&buffer[0])), buffer{} {}

  // The lock-free read: copy-constructs dst (raw storage) and returns
  // true when the value allows it.
  bool Get(T* dst) const {
    MaskedPointer ptr = value.load(std::memory_order_acquire);
    if (OLVT_PREDICT_FALSE(!ptr.AllowsUnprotectedRead())) return false;
    ::new (static_cast<void*>(dst)) T(*static_cast<const T*>(ptr.Ptr()));
    return true;
  }

  std::atomic<MaskedPointer> value;
  alignas(kAlign) unsigned char buffer[sizeof(T)];
};

// A typed flag: FlagImpl followed by the value holder.
template <typename T>
class Flag {
 public:
  constexpr Flag(const char* name, const char* type_name, const char* filename,
                 FlagHelpArg help, FlagDfltGenFunc default_gen)
      : impl_(name, type_name, filename, &FlagOps<T>, help, StorageKind<T>(),
              AssignsAllOrNothing<T>(),
              FlagDefaultArg{FlagDefaultSource(default_gen),
                             FlagDefaultForm::kDefaultGenerator}),
        value_() {}

  T Get() const {
    constexpr FlagValueStorageKind kKind = StorageKind<T>();
    if constexpr (kKind == FlagValueStorageKind::kWordWithInitByte) {
      int64_t word = value_.value.load(std::memory_order_acquire);
      if (OLVT_PREDICT_FALSE(word == 0)) {
        if constexpr (std::is_same<T, bool>::value) return impl_.ReadOneBool();
        word = impl_.ReadOneWord();
      }
      T result;
      std::memcpy(static_cast<void*>(&result), &word, sizeof(T));
      return result;
    } else {
      // Storage that a read copy-constructs into. It holds a value only
      // once a read has returned, so a copy that throws leaves nothing to
      // destroy.
      union Storage {
        Storage() {}
        ~Storage() {}
        T value;
      } storage;
      if constexpr (kKind == FlagValueStorageKind::kHeapPointer) {
        if (!value_.Get(&storage.value)) impl_.Read(&storage.value);
      } else {
        impl_.Read(&storage.value);
      }
      const ReadValue read(&storage.value);
      // The read's copy is the caller's: moved out rather than copied
      // again (a type whose move is deleted is copied).
      if constexpr (std::is_move_constructible<T>::value) {
        return std::move(storage.value);
      } else {
        return storage.value;
      }
    }
  }

  void Set(const T& v) {
    impl_.AssertValidType(base_internal::FastTypeId<T>(), &GenRuntimeTypeId<T>);
    impl_.Write(&v);
  }

  CommandLineFlag& Reflect() { return impl_; }
  const CommandLineFlag& Reflect() const { return impl_; }
  FlagImpl& Impl() { return impl_; }
  const FlagImpl& Impl() const { return impl_; }

 private:
  template <typename U>
  friend void* FlagOps(FlagOp op, const void* v1, void* v2, void* v3);

  // Destroys the value a read built in Get's storage.
  struct ReadValue {
    explicit ReadValue(T* v) : value(v) {}
    ReadValue(const ReadValue&) = delete;
    ReadValue& operator=(const ReadValue&) = delete;
    ~ReadValue() { value->~T(); }
    T* value;
  };

  FlagImpl impl_;
  FlagValue<T> value_;
};

template <typename T>
void* FlagOps(FlagOp op, const void* v1, void* v2, void* v3) {
  // At least 4-byte alignment leaves room for the masked pointer's bits;
  // plain operator new gives the default new alignment, which is more.
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "over-aligned flag value types are not supported");
  switch (op) {
    case FlagOp::kOpAllocate:
      return ::operator new(sizeof(T));
    case FlagOp::kOpDestroy:
      static_cast<T*>(v2)->~T();
      ::operator delete(v2);
      return nullptr;
    case FlagOp::kOpAssign:
      AssignAllOrNothing(*static_cast<T*>(v2), *static_cast<const T*>(v1));
      return nullptr;
    case FlagOp::kOpConstructCopy:
      ::new (v2) T(*static_cast<const T*>(v1));
      return nullptr;
    case FlagOp::kOpValueSize:
      return reinterpret_cast<void*>(static_cast<uintptr_t>(sizeof(T)));
    case FlagOp::kOpTypeTag:
      return const_cast<void*>(base_internal::FastTypeId<T>());
    case FlagOp::kOpTypeInfo:
      return const_cast<std::type_info*>(GenRuntimeTypeId<T>());
    case FlagOp::kOpParse: {
      // Parse into a copy, so that a failed parse leaves the value alone.
      T temp(*static_cast<T*>(v2));
      if (!InvokeParseFlag(*static_cast<const std::string_view*>(v1), &temp,
                           static_cast<std::string*>(v3))) {
        return nullptr;
      }
      *static_cast<T*>(v2) = std::move(temp);
      return v2;
    }
    case FlagOp::kOpUnparse:
      *static_cast<std::string*>(v2) =
          InvokeUnparseFlag(*static_cast<const T*>(v1));
      return nullptr;
    case FlagOp::kOpValueOffset: {
      constexpr size_t align = alignof(FlagValue<T>);
      constexpr size_t offset = (sizeof(FlagImpl) + align - 1) / align * align;
      return reinterpret_cast<void*>(static_cast<uintptr_t>(offset));
    }
  }
  return nullptr;
}

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_INTERNAL_FLAG_H_
