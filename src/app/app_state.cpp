// AppState lives in its header; this file keeps the library non-empty.
#include "app/app_state.hpp"
