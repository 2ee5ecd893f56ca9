// A stand-in for a libcurl release older than the program needs: it carries the real soname and exports
// every function the program binds, and reports version 7.61.0. Only the version is ever asked for.
#include <curl/curl.h>

#include <cstdarg>

extern "C" {

curl_version_info_data* curl_version_info(CURLversion /*stamp*/) {
  static curl_version_info_data info{};
  info.age = CURLVERSION_FIRST;
  info.version = "7.61.0";
  info.version_num = 0x073d00;
  return &info;
}
CURLcode curl_global_init(long /*flags*/) {
  return CURLE_FAILED_INIT;
}
CURL* curl_easy_init() {
  return nullptr;
}
CURLcode curl_easy_setopt(CURL* /*handle*/, CURLoption /*option*/, ...) {
  return CURLE_FAILED_INIT;
}
CURLcode curl_easy_getinfo(CURL* /*handle*/, CURLINFO /*info*/, ...) {
  return CURLE_FAILED_INIT;
}
void curl_easy_cleanup(CURL* /*handle*/) {}
const char* curl_easy_strerror(CURLcode /*code*/) {
  return "stand-in";
}
CURLM* curl_multi_init() {
  return nullptr;
}
CURLMcode curl_multi_add_handle(CURLM* /*multi*/, CURL* /*easy*/) {
  return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_remove_handle(CURLM* /*multi*/, CURL* /*easy*/) {
  return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_perform(CURLM* /*multi*/, int* /*running*/) {
  return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_poll(CURLM* /*multi*/, curl_waitfd* /*fds*/, unsigned /*count*/, int /*ms*/,
                          int* /*n*/) {
  return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_wakeup(CURLM* /*multi*/) {
  return CURLM_BAD_HANDLE;
}
CURLMsg* curl_multi_info_read(CURLM* /*multi*/, int* /*left*/) {
  return nullptr;
}
CURLMcode curl_multi_cleanup(CURLM* /*multi*/) {
  return CURLM_BAD_HANDLE;
}
curl_slist* curl_slist_append(curl_slist* /*list*/, const char* /*text*/) {
  return nullptr;
}
void curl_slist_free_all(curl_slist* /*list*/) {}

}  // extern "C"
