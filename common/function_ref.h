#pragma once

#include <type_traits>
#include <utility>

// A callable passed down to be called before the call returns, without
// being stored: a pointer to it and one function that calls it. Unlike
// std::function it never allocates and needs no type-erased copy, move and
// destroy code for each lambda, which in the launcher came to a few KiB.
// It refers to the callable, so it must not outlive the full expression
// that made it (the usual case: a lambda written as the argument).
template <typename Signature>
class function_ref;

template <typename Result, typename... Arguments>
class function_ref<Result(Arguments...)> {
 public:
  template <typename Callable,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, function_ref>>>
  function_ref(Callable&& callable)  // NOLINT: implicit, as std::function is
      : object_(const_cast<void*>(static_cast<const void*>(&callable))),
        call_([](void* object, Arguments... arguments) -> Result {
          return (*static_cast<std::remove_reference_t<Callable>*>(object))(std::forward<Arguments>(arguments)...);
        }) {}

  Result operator()(Arguments... arguments) const { return call_(object_, std::forward<Arguments>(arguments)...); }

 private:
  void* object_;
  Result (*call_)(void*, Arguments...);
};
