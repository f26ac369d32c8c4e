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
# Only the header-only part of the date library (date/date.h, date/iso_week.h): no time zones.
find_package(date CONFIG REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(CURL REQUIRED)
find_package(TBB REQUIRED)

# libcsv ships neither a CMake package nor a pkg-config file.
find_path(CSV_INCLUDE_DIR csv.h REQUIRED)
find_library(CSV_LIBRARY csv REQUIRED)
add_library(korvane_libcsv INTERFACE)
target_include_directories(korvane_libcsv SYSTEM INTERFACE ${CSV_INCLUDE_DIR})
target_link_libraries(korvane_libcsv INTERFACE ${CSV_LIBRARY})

add_library(korvane_deps INTERFACE)
target_link_libraries(korvane_deps INTERFACE
  CLI11::CLI11 yaml-cpp fmt::fmt OpenSSL::Crypto ICU::uc simdjson::simdjson
  tomlplusplus::tomlplusplus nlohmann_json::nlohmann_json PkgConfig::PCRE2 CURL::libcurl
  date::date korvane_libcsv TBB::tbb)
