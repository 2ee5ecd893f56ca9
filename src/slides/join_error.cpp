// The join-error text of slide file work.
#include "slides/join_error.hpp"

#include <string>

namespace tovik {

AppError format_join_error(std::string_view label, std::string_view description) {
  return AppError::other(std::string(label) + ": " + std::string(description));
}

}  // namespace tovik
