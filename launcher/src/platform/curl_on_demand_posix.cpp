// libcurl loaded when the first transfer starts, not before `main`: with its TLS, LDAP, SSH and
// Kerberos libraries it is most of the time the program spends loading, and the window's first frame
// needs none of it. The entry points the launcher calls are defined here and forward to the library's;
// the program is not linked against libcurl, only built with its headers.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/on_demand.h"

namespace {

// Every transfer fails as "the HTTP client could not be created" when the library is missing; the
// loader says why on the standard error.
struct Curl {
  platform::OnDemand library{"libcurl.so.4"};
  decltype(&curl_global_init) global_init = library.function<decltype(curl_global_init)>("curl_global_init");
  decltype(&curl_easy_init) easy_init = library.function<decltype(curl_easy_init)>("curl_easy_init");
  decltype(&curl_easy_cleanup) easy_cleanup = library.function<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
  decltype(&curl_easy_setopt) easy_setopt = library.function<decltype(curl_easy_setopt)>("curl_easy_setopt");
  decltype(&curl_easy_getinfo) easy_getinfo = library.function<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
  decltype(&curl_easy_perform) easy_perform = library.function<decltype(curl_easy_perform)>("curl_easy_perform");
  decltype(&curl_easy_strerror) easy_strerror = library.function<decltype(curl_easy_strerror)>("curl_easy_strerror");
  decltype(&curl_easy_header) easy_header = library.function<decltype(curl_easy_header)>("curl_easy_header");
  decltype(&curl_slist_append) slist_append = library.function<decltype(curl_slist_append)>("curl_slist_append");
  decltype(&curl_slist_free_all) slist_free_all =
      library.function<decltype(curl_slist_free_all)>("curl_slist_free_all");
};

const Curl& library() {
  static const Curl loaded;
  return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  auto* f = library().global_init;
  return f ? f(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  auto* f = library().easy_init;
  return f ? f() : nullptr;
}

void curl_easy_cleanup(CURL* curl) {
  if (auto* f = library().easy_cleanup) f(curl);
}

// Every option takes one argument, whose type its number's range tells.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  auto* f = library().easy_setopt;
  if (!f) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    code = f(curl, option, va_arg(arguments, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    code = f(curl, option, va_arg(arguments, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    code = f(curl, option, va_arg(arguments, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    code = f(curl, option, va_arg(arguments, curl_off_t));
  else
    code = f(curl, option, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

// Every query takes a pointer to where its answer goes.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  auto* f = library().easy_getinfo;
  if (!f) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);
  CURLcode code = f(curl, info, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

CURLcode curl_easy_perform(CURL* curl) {
  auto* f = library().easy_perform;
  return f ? f(curl) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  auto* f = library().easy_strerror;
  return f ? f(code) : "libcurl could not be loaded";
}

CURLHcode curl_easy_header(CURL* curl, const char* name, size_t index, unsigned int origin, int request,
                           curl_header** header) {
  auto* f = library().easy_header;
  return f ? f(curl, name, index, origin, request, header) : CURLHE_NOT_BUILT_IN;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  auto* f = library().slist_append;
  return f ? f(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (auto* f = library().slist_free_all) f(list);
}

}  // extern "C"
