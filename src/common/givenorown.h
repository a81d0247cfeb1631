// A record a panel shows that its device normally keeps (its panel state,
// its chart history and log): the one given, or one of the panel's own when
// it was built without it (a panel built alone).
#pragma once

#include <memory>
#include <utility>

namespace kelvora {

template <class T>
class TGivenOrOwn {
public:
    // given: the device's record (null: the panel makes its own from args).
    template <class... TArgs>
    explicit TGivenOrOwn(T* given, TArgs&&... args)
        : own_(given ? nullptr : std::make_unique<T>(std::forward<TArgs>(args)...)), used_(given ? given : own_.get()) {}
    TGivenOrOwn(const TGivenOrOwn&) = delete;
    TGivenOrOwn& operator=(const TGivenOrOwn&) = delete;

    T& operator*() const { return *used_; }
    T* operator->() const { return used_; }
    // The panel's own record (null when it was given one): the panel feeds it itself.
    T* Own() const { return own_.get(); }

private:
    std::unique_ptr<T> own_;
    T* used_;
};

}  // namespace kelvora
