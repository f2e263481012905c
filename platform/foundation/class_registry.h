#pragma once
// Classes made by name. Each family of classes (filters, panels, shapes, …)
// has a registry of its own, keyed by the class name; an unknown name yields
// nullptr. Each library registers its classes in one explicit function
// (registerXxxClasses) that the program calls at launch and tests call in
// their setup; static registrars would be dropped by the linker from static
// libraries.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

template <class Base>
class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Base>()>;

  static ClassRegistry& shared() {
    static ClassRegistry registry;
    return registry;
  }

  // A second registration under the same name replaces the first.
  void add(std::string name, Factory factory) {
    std::lock_guard<std::mutex> lock(mutex_);
    factories_[std::move(name)] = std::move(factory);
  }

  std::shared_ptr<Base> make(std::string_view name) const {
    Factory factory;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = factories_.find(name);
      if (it == factories_.end()) return nullptr;
      factory = it->second;
    }
    return factory();
  }

  bool contains(std::string_view name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return factories_.find(name) != factories_.end();
  }

  std::vector<std::string> names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, factory] : factories_) out.push_back(name);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory, std::less<>> factories_;
};

// registerClass<PXFilter, PXBrightnessFilter>("PXBrightnessFilter"): made with
// its plain constructor.
template <class Base, class Derived>
void registerClass(const char* name) {
  ClassRegistry<Base>::shared().add(name, [] { return std::make_shared<Derived>(); });
}

}  // namespace fnd
