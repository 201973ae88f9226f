#pragma once
// Random (version 4) UUIDs.

#include <string>

namespace model_beacon {

// A new version-4 UUID as 36 characters: lower-case hexadecimal digits in
// groups of 8-4-4-4-12. Every call draws new random bytes.
std::string new_uuid_v4();

}  // namespace model_beacon
