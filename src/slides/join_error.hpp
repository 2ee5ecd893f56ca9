// The error of slide file work that did not complete (an exception escaped it): kind other, with the
// work's label ("load join error: …"), so that a fault in one call answers that call and nothing else.
#pragma once

#include <exception>
#include <string_view>
#include <type_traits>

#include "core/error.hpp"

namespace tovik {

// other "{label}: {description}", e.g. "save join error: std::bad_alloc".
AppError format_join_error(std::string_view label, std::string_view description);

// Runs `work` (returning Result<T> or Status) and turns an escaping exception into the join error.
template <typename Fn>
auto run_slide_work(std::string_view label, Fn&& work) -> std::invoke_result_t<Fn> {
  try {
    return work();
  } catch (const std::exception& e) {
    return fail(format_join_error(label, e.what()));
  } catch (...) {
    return fail(format_join_error(label, "unknown failure"));
  }
}

}  // namespace tovik
