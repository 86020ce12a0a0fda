/*
 * Binds pcsc-lite at run time through dlopen and exposes readers and cards through PcscLite and
 * PcscCard, so nothing links against the library. PcscLite::load fills a table of function
 * pointers, and the other calls go through that table. Listing readers opens a context for that
 * one call, while connecting hands its context to the Card, which holds it until destroyed.
 * Library statuses are narrowed to 32 bits on the way out, with 0 for success.
 */
#include "pcsc_lite.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace velmora::win32 {
namespace {

// pcsc-lite's own types on this system: its DWORD and LONG are `unsigned long`
// and `long`, its handles `long`.
using PDword = unsigned long;
using PLong = long;
using PHandle = long;
// Handed to the library by pointer, so field order and widths must match its own structure.
struct PIoRequest {
  unsigned long protocol;
  unsigned long length;
};
constexpr PLong kSuccess = 0;
// As a signed 32-bit value this is -2146435026, the same form a narrowed library status takes.
constexpr std::int32_t kNoReaders = static_cast<std::int32_t>(0x8010002Eu);

template <typename T>
T symbol(void* library, const char* name) {
  return reinterpret_cast<T>(dlsym(library, name));
}

}  // namespace

// dlsym checks no signatures, so each pointer type must agree with the library's C function. The
// null defaults let load() detect a missing symbol.
struct PcscLite::Functions {
  PLong (*establish)(PDword, const void*, const void*, PHandle*) = nullptr;
  PLong (*release)(PHandle) = nullptr;
  PLong (*listReaders)(PHandle, const char*, char*, PDword*) = nullptr;
  PLong (*connect)(PHandle, const char*, PDword, PDword, PHandle*, PDword*) = nullptr;
  PLong (*disconnect)(PHandle, PDword) = nullptr;
  PLong (*transmit)(PHandle, const PIoRequest*, const unsigned char*, PDword, PIoRequest*,
                    unsigned char*, PDword*) = nullptr;
};

namespace {

// One context per use, released with it.
class Context {
 public:
  explicit Context(const PcscLite::Functions& f) : f_(f) {
    status_ = f_.establish(0 /* user scope */, nullptr, nullptr, &context_);
  }
  // A context that was never established has nothing to release.
  ~Context() {
    if (status_ == kSuccess) f_.release(context_);
  }
  // A copy would release the same context twice.
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  PLong status() const { return status_; }
  PHandle get() const { return context_; }

 private:
  const PcscLite::Functions& f_;
  PHandle context_ = 0;
  PLong status_ = 0;
};

class Card final : public PcscCard {
 public:
  Card(std::shared_ptr<PcscLite> owner, const PcscLite::Functions& f,
       std::unique_ptr<Context> context, PHandle card, PDword protocol)
      : owner_(std::move(owner)),
        f_(f),
        context_(std::move(context)),
        card_(card),
        protocol_(protocol) {}
  // The body runs before the members go: the card is disconnected, then context_ is released, and
  // owner_ is dropped last because it is declared first. f_ points into the owner's table, so that
  // order must stay.
  ~Card() override { disconnect(0); }
  std::uint32_t activeProtocol() const override { return static_cast<std::uint32_t>(protocol_); }
  std::int32_t transmit(BytesView command, Bytes& response) override {
    if (!connected_) return static_cast<std::int32_t>(0x80100003u);  // invalid handle
    const PIoRequest send{protocol_, sizeof(PIoRequest)};
    unsigned char buffer[264];
    // Goes in as the buffer's capacity and comes back as the number of bytes received.
    PDword received = sizeof(buffer);
    const PLong status =
        f_.transmit(card_, &send, command.data(), static_cast<PDword>(command.size()), nullptr,
                    buffer, &received);
    // On failure response keeps its former contents.
    if (status != kSuccess) return static_cast<std::int32_t>(status);
    response.assign(buffer, buffer + std::min<PDword>(received, sizeof(buffer)));
    return 0;
  }
  void disconnect(std::uint32_t disposition) override {
    if (!connected_) return;
    // Cleared before the call, so an explicit disconnect followed by the destructor reaches the
    // library once.
    connected_ = false;
    f_.disconnect(card_, disposition);
  }

 private:
  std::shared_ptr<PcscLite> owner_;  // keeps the library loaded
  const PcscLite::Functions& f_;
  std::unique_ptr<Context> context_;
  PHandle card_;
  PDword protocol_;
  bool connected_ = true;
};

}  // namespace

std::shared_ptr<PcscLite> PcscLite::load() {
  void* library = dlopen("libpcsclite.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  auto functions = std::make_unique<Functions>();
  functions->establish = symbol<decltype(functions->establish)>(library, "SCardEstablishContext");
  functions->release = symbol<decltype(functions->release)>(library, "SCardReleaseContext");
  functions->listReaders = symbol<decltype(functions->listReaders)>(library, "SCardListReaders");
  functions->connect = symbol<decltype(functions->connect)>(library, "SCardConnect");
  functions->disconnect = symbol<decltype(functions->disconnect)>(library, "SCardDisconnect");
  functions->transmit = symbol<decltype(functions->transmit)>(library, "SCardTransmit");
  // All six functions or none: a partial table is never handed out.
  if (!functions->establish || !functions->release || !functions->listReaders ||
      !functions->connect || !functions->disconnect || !functions->transmit) {
    dlclose(library);
    return nullptr;
  }
  std::shared_ptr<PcscLite> lite(new PcscLite());
  // From here the destructor closes the library.
  lite->library_ = library;
  lite->functions_ = std::move(functions);
  return lite;
}

PcscLite::~PcscLite() {
  if (library_ != nullptr) dlclose(library_);
}

std::int32_t PcscLite::listReaders(std::vector<std::string>& readers) {
  readers.clear();
  Context context(*functions_);
  if (context.status() != kSuccess) return static_cast<std::int32_t>(context.status());
  // A reader plugged in between the size query and the list makes the list
  // longer than its size: asked again then.
  std::vector<char> names;
  PLong status = kSuccess;
  for (int attempt = 0; attempt < 3; ++attempt) {
    PDword size = 0;
    status = functions_->listReaders(context.get(), nullptr, nullptr, &size);
    if (status != kSuccess) return static_cast<std::int32_t>(status);
    // One zero more than reported, so the parsing below meets a terminator even when size is 0.
    names.assign(size + 1, '\0');
    status = functions_->listReaders(context.get(), nullptr, names.data(), &size);
    // Compared at full width, before narrowing: where long has 64 bits the code is positive, but
    // negative as an int32. After a third short buffer the loop ends and this status is returned.
    if (status != static_cast<PLong>(0x80100008L)) break;  // SCARD_E_INSUFFICIENT_BUFFER
  }
  if (status != kSuccess) return static_cast<std::int32_t>(status);
  // A list of texts each ended by a zero, the list by another zero.
  for (std::size_t i = 0; i < names.size() && names[i] != '\0';) {
    const std::string name(names.data() + i);
    readers.push_back(name);
    i += name.size() + 1;
  }
  return readers.empty() ? kNoReaders : 0;
}

std::int32_t PcscLite::connect(const std::string& reader, std::uint32_t shareMode,
                               std::uint32_t protocols, std::unique_ptr<PcscCard>& card) {
  // On failure this context is released on return and card is left untouched.
  auto context = std::make_unique<Context>(*functions_);
  if (context->status() != kSuccess) return static_cast<std::int32_t>(context->status());
  PHandle handle = 0;
  PDword active = 0;
  const PLong status =
      functions_->connect(context->get(), reader.c_str(), shareMode, protocols, &handle, &active);
  if (status != kSuccess) return static_cast<std::int32_t>(status);
  // The card keeps the library (and its context) alive while it is held.
  card =
      std::make_unique<Card>(shared_from_this(), *functions_, std::move(context), handle, active);
  return 0;
}

}  // namespace velmora::win32
