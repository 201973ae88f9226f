/*
 * Formats a random UUID from libuuid as lower-case text, without the terminator.
 */
#include "uuid.hpp"

#include <uuid/uuid.h>

namespace model_beacon {

std::string new_uuid_v4() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  char text[37];
  uuid_unparse_lower(bytes, text);
  return std::string(text, 36);
}

}  // namespace model_beacon
