#pragma once

// One pattern for every C handle of the project: a specialisation of
// `HandleDeleter<T>` names the library's free function, and `UniqueHandle<T>`
// owns the handle. Library headers live in their own files (openssl_handles.hpp,
// curl_handles.hpp, ...) so that users pull in only the library they use.

#include <memory>

namespace velmora {

template <typename T>
struct HandleDeleter;  // Left undefined: using a handle without a deleter fails to compile.

template <typename T>
using UniqueHandle = std::unique_ptr<T, HandleDeleter<T>>;

}  // namespace velmora

// Declares the deleter of `Type` as a call of `FreeFunction`.
#define VELMORA_DEFINE_HANDLE_DELETER(Type, FreeFunction) \
  template <>                                             \
  struct velmora::HandleDeleter<Type> {                   \
    void operator()(Type* handle) const noexcept {        \
      if (handle != nullptr) FreeFunction(handle);        \
    }                                                     \
  }
