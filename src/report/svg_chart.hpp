#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvane::report {

// Small inline SVG charts for the audit page: plain shapes and text, no script, no fonts or
// images to fetch. Every text given here is escaped when drawn.

// A marked value on a chart's axis: a dashed line with its label.
struct Threshold {
  double value = 0.0;
  std::string label;
};

// Counts of values in equal bins over [low, high]; values outside fall into the end bins.
struct Histogram {
  std::string title;
  std::string x_label;
  std::vector<double> values;
  double low = 0.0;
  double high = 1.0;
  std::size_t bins = 20;
  std::vector<Threshold> thresholds;          // drawn at the edge, marked off scale, when outside
  std::function<std::string(double)> colour;  // fill of the bin around a value; blue when unset
};

// One bar per label, longest first as given, with values in [0, high].
struct Bar {
  std::string label;
  double value = 0.0;
  std::string note;       // written after the bar, e.g. "12 of 40"
  std::string fill = {};  // its own colour, for a bar the chart's colouring does not apply to
};
struct BarChart {
  std::string title;
  std::string x_label;
  std::vector<Bar> bars;
  double high = 1.0;
  std::vector<Threshold> thresholds;
  std::function<std::string(double)> colour;
};

// Parts of one whole, side by side in one bar.
struct Segment {
  std::string label;
  std::uint64_t count = 0;
  std::string colour;
};

std::string histogram_svg(const Histogram& chart);
std::string bar_chart_svg(const BarChart& chart);
std::string stacked_bar_svg(const std::string& title, const std::vector<Segment>& segments);

// Colours the charts and the page share.
inline constexpr const char* k_colour_good = "#3b7dd8";
inline constexpr const char* k_colour_warn = "#e0a030";
inline constexpr const char* k_colour_bad = "#c8453b";

}  // namespace korvane::report
