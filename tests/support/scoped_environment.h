/*
 * Set notes a variable's earlier state before changing it, and the destructor goes through those
 * notes to undo the changes, so the object must outlive the code under test.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace varnolet::testing_support {

// Sets environment variables for one test and puts back what was there before.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

    void Set(const std::string& name, const std::string& value) {
        // Only the first Set of a name saves: from 1, setting 2 and then 3 still restores 1.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }

private:
    // nullopt means the variable was unset, unlike one set to nothing.
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace varnolet::testing_support
