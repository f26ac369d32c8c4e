# Every library comes from Debian's packages (scripts/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(CLI11 REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(simdjson REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(CURL REQUIRED)

add_library(korvane_deps INTERFACE)
target_link_libraries(korvane_deps INTERFACE
  CLI11::CLI11 yaml-cpp fmt::fmt OpenSSL::Crypto ICU::uc simdjson::simdjson
  tomlplusplus::tomlplusplus nlohmann_json::nlohmann_json PkgConfig::PCRE2 CURL::libcurl)
