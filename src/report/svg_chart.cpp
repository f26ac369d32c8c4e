/*
 * Draws three kinds of chart as SVG strings in a coordinate system 720 units wide: value counts in
 * bins, labelled horizontal bars, and one bar split into parts. Each chart settles its height
 * first, because open_svg writes it into the viewBox before anything is drawn, then appends shapes
 * and closes the element. The histogram and the bar chart share value_axis, which adds ticks, axis
 * label and thresholds after the bars, so that the dashed lines paint over them. Texts and fills
 * from the caller pass through escape_html before they enter the markup.
 */
#include "report/svg_chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "report/html.hpp"

namespace korvane::report {

namespace {

// Lengths are in viewBox units, which the browser scales to the room the chart gets.
constexpr double k_width = 720.0;
constexpr double k_left = 56.0;
constexpr double k_right = 24.0;
constexpr double k_title_height = 26.0;
constexpr double k_label_line = 13.0;
// Must hold what value_axis writes below the plot: tick numbers at 16 and the axis label at 36.
constexpr double k_bottom = 44.0;
constexpr double k_plot_height = 170.0;
// The bar chart's left margin in place of k_left; its bar labels end 8 units before it.
constexpr double k_label_width = 220.0;
constexpr double k_bar_height = 18.0;
constexpr double k_bar_gap = 6.0;
constexpr std::size_t k_label_characters = 30;

// Numbers as an axis spanning `span` shows them: whole numbers on a wide axis or where they
// are whole, else two decimals.
std::string axis_number(double value, double span) {
  // On a span of 40, 12.4 gives "12"; on a span of 1, 0.25 gives "0.25" and 1.0 gives "1". The
  // tolerance lets a tick that rounding left at 2.9999999999 print as "3".
  if (span >= 10.0 || (std::fabs(value - std::round(value)) < 1e-9 && std::fabs(value) < 1e15)) {
    return fmt::format("{:.0f}", value);
  }
  return fmt::format("{:.2f}", value);
}

// The top of the plot: below the title and one line per threshold label, so that labels
// neither cover the bars nor each other.
double plot_top(std::size_t thresholds) {
  // Without thresholds this is 26 + 8 = 34, with two it is 60.
  return k_title_height + k_label_line * static_cast<double>(thresholds) + 8.0;
}

// Leaves the svg element open, so the caller must append the closing tag. The title goes in twice:
// as the element that names the image for tooltips and screen readers, and as visible text.
std::string open_svg(double height, const std::string& title) {
  return fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {:.0f} {:.0f}\" role=\"img\" "
      "class=\"chart\"><title>{}</title>"
      "<text x=\"{:.0f}\" y=\"18\" class=\"chart-title\">{}</text>",
      k_width, height, escape_html(title), k_left, escape_html(title));
}

// A dashed vertical line at x down to `bottom`, its label on line `index` above the plot;
// `off_scale` says the value lies beyond the axis.
std::string threshold_line(double x, double bottom, const Threshold& threshold, bool off_scale,
                           std::size_t index) {
  const std::string label = threshold.label + (off_scale ? " (off scale)" : "");
  // Row 0 starts at 26 with its label's baseline at 37, row 1 at 39 with its baseline at 50. Each
  // dashed line starts 2 units into its own row.
  const double line_top = k_title_height + k_label_line * static_cast<double>(index);
  // Labels near the right edge run leftwards from their line.
  const bool near_right = x > k_width - 160.0;
  return fmt::format(
      "<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\" class=\"threshold\"/>"
      "<text x=\"{3:.1f}\" y=\"{4:.1f}\" class=\"threshold-label\" "
      "text-anchor=\"{5}\">{6}</text>",
      x, line_top + 2.0, bottom, near_right ? x - 4.0 : x + 4.0, line_top + k_label_line - 2.0,
      near_right ? "end" : "start", escape_html(label));
}

// The place of value between low and high as a ratio: on [10, 20], 15 gives 0.5 and 25 gives 1. An
// empty or reversed range gives 0 instead of dividing by zero, and the negated test also catches a
// NaN bound.
double clamp_ratio(double value, double low, double high) {
  if (!(high > low)) return 0.0;
  return std::clamp((value - low) / (high - low), 0.0, 1.0);
}

// Where a chart's value axis lies: from `left`, `width` wide, along `bottom`, for [low, high].
struct Axis {
  double left;
  double width;
  double bottom;
  double low;
  double high;
};

// The ticks and label under a value axis and the thresholds drawn across the plot above it.
std::string value_axis(const Axis& axis, const std::string& label,
                       const std::vector<Threshold>& thresholds) {
  constexpr int k_ticks = 4;
  std::string svg;
  for (int t = 0; t <= k_ticks; ++t) {
    // Both ends get a tick: [0, 1] shows 0, 0.25, 0.50, 0.75 and 1. The double is multiplied by t
    // before dividing, so no integer division cuts the result.
    const double value = axis.low + (axis.high - axis.low) * t / k_ticks;
    svg += fmt::format(
        "<text x=\"{:.1f}\" y=\"{:.0f}\" class=\"tick\" text-anchor=\"middle\">{}</text>",
        axis.left + axis.width * t / k_ticks, axis.bottom + 16.0,
        axis_number(value, axis.high - axis.low));
  }
  svg += fmt::format(
      "<text x=\"{:.0f}\" y=\"{:.0f}\" class=\"axis-label\" text-anchor=\"middle\">{}</text>",
      axis.left + axis.width / 2.0, axis.bottom + 36.0, escape_html(label));
  for (std::size_t i = 0; i < thresholds.size(); ++i) {
    const Threshold& threshold = thresholds[i];
    // A value exactly on an end of the axis is on scale. One beyond it, such as 1.2 on [0, 1], is
    // clamped to the edge below, and the flag makes its label say so.
    const bool off_scale = threshold.value < axis.low || threshold.value > axis.high;
    const double x = axis.left + axis.width * clamp_ratio(threshold.value, axis.low, axis.high);
    svg += threshold_line(x, axis.bottom, threshold, off_scale, i);
  }
  return svg;
}

}  // namespace

std::string histogram_svg(const Histogram& chart) {
  // Zero bins are taken as one, since the code below divides by the number and needs a bin to
  // count into.
  const std::size_t bins = std::max<std::size_t>(chart.bins, 1);
  std::vector<std::uint64_t> counts(bins, 0);
  for (const double value : chart.values) {
    // NaN has no bin, and converting it to an integer below would be undefined.
    if (std::isnan(value)) continue;
    const double ratio = clamp_ratio(value, chart.low, chart.high);
    // With 20 bins on [0, 1], 0.42 gives 8.4 and so bin 8. A value at or above high gives 20,
    // which min brings back to the last bin, 19.
    const auto bin =
        std::min(bins - 1, static_cast<std::size_t>(ratio * static_cast<double>(bins)));
    ++counts[bin];
  }
  // At least 1, so that a chart without values does not divide by zero below.
  const std::uint64_t most =
      std::max<std::uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
  const double top = plot_top(chart.thresholds.size());
  const double height = top + k_plot_height + k_bottom;
  // 720 - 56 - 24 = 640, which makes each of 20 bins 32 units wide.
  const double plot_width = k_width - k_left - k_right;
  const double bottom = top + k_plot_height;
  const double span = chart.high - chart.low;
  const double bin_width = plot_width / static_cast<double>(bins);

  std::string svg = open_svg(height, chart.title);
  svg += fmt::format(
      "<line x1=\"{0:.0f}\" y1=\"{1:.0f}\" x2=\"{2:.0f}\" y2=\"{1:.0f}\" class=\"axis\"/>"
      "<line x1=\"{0:.0f}\" y1=\"{3:.0f}\" x2=\"{0:.0f}\" y2=\"{1:.0f}\" class=\"axis\"/>"
      "<text x=\"{4:.0f}\" y=\"{5:.0f}\" class=\"tick\" text-anchor=\"end\">{6}</text>"
      "<text x=\"{4:.0f}\" y=\"{1:.0f}\" class=\"tick\" text-anchor=\"end\">0</text>",
      k_left, bottom, k_width - k_right, top, k_left - 6.0, top + 4.0, most);
  for (std::size_t i = 0; i < bins; ++i) {
    if (counts[i] == 0) continue;
    // The fullest bin takes the whole plot height: with 20 there, a count of 5 is 42.5 units high.
    const double bar = k_plot_height * static_cast<double>(counts[i]) / static_cast<double>(most);
    // The bin's edges in values: bin 5 of 20 on [0, 1] runs from 0.25 to 0.30.
    const double from =
        chart.low + (chart.high - chart.low) * static_cast<double>(i) / static_cast<double>(bins);
    const double to = chart.low + (chart.high - chart.low) * static_cast<double>(i + 1) /
                                      static_cast<double>(bins);
    // The midpoint decides for the whole bin, so one that straddles a threshold still has a single
    // colour. Calling an unset function would throw, hence the test.
    const std::string fill = chart.colour ? chart.colour((from + to) / 2.0) : k_colour_good;
    // Leaves one unit free on each side, so a 32-unit bin gets a 30-unit bar; very narrow bins
    // keep a bar of 1 unit.
    svg += fmt::format(
        "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" fill=\"{}\">"
        "<title>{}\u2013{}: {}</title></rect>",
        k_left + bin_width * static_cast<double>(i) + 1.0, bottom - bar,
        std::max(bin_width - 2.0, 1.0), bar, escape_html(fill), axis_number(from, span),
        axis_number(to, span), counts[i]);
  }
  svg += value_axis({k_left, plot_width, bottom, chart.low, chart.high}, chart.x_label,
                    chart.thresholds);
  svg += "</svg>";
  return svg;
}

std::string bar_chart_svg(const BarChart& chart) {
  const double plot_left = k_label_width;
  // The 80 units leave room for the note after a full-length bar, so bars get at most 720 - 220 -
  // 24 - 80 = 396.
  const double plot_width = k_width - plot_left - k_right - 80.0;
  // A chart without bars keeps the height of one row.
  const double rows = static_cast<double>(std::max<std::size_t>(chart.bars.size(), 1));
  const double top = plot_top(chart.thresholds.size());
  const double bottom = top + 4.0 + rows * (k_bar_height + k_bar_gap);
  const double height = bottom + k_bottom;

  std::string svg = open_svg(height, chart.title);
  svg += fmt::format(
      "<line x1=\"{0:.0f}\" y1=\"{1:.0f}\" x2=\"{0:.0f}\" y2=\"{2:.0f}\" class=\"axis\"/>",
      plot_left, top, bottom);
  for (std::size_t i = 0; i < chart.bars.size(); ++i) {
    const Bar& bar = chart.bars[i];
    const double y = top + 4.0 + static_cast<double>(i) * (k_bar_height + k_bar_gap);
    // The bar stops at the plot's edges, while the colour function below gets the value as given.
    const double width = plot_width * clamp_ratio(bar.value, 0.0, chart.high);
    const std::string fill = !bar.fill.empty() ? bar.fill
                             : chart.colour    ? chart.colour(bar.value)
                                               : k_colour_good;
    // A zero value still draws a bar 1 unit wide. The row shows an excerpt of the label, and the
    // title element inside it holds the full text.
    svg += fmt::format(
        "<text x=\"{:.0f}\" y=\"{:.1f}\" class=\"bar-label\" text-anchor=\"end\">{}<title>{}"
        "</title></text>"
        "<rect x=\"{:.0f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.0f}\" fill=\"{}\"/>"
        "<text x=\"{:.1f}\" y=\"{:.1f}\" class=\"tick\">{}</text>",
        plot_left - 8.0, y + 13.0, escape_html(excerpt(bar.label, k_label_characters)),
        escape_html(bar.label), plot_left, y, std::max(width, 1.0), k_bar_height, escape_html(fill),
        plot_left + width + 6.0, y + 13.0, escape_html(bar.note));
  }
  // The axis starts at 0.0 as the bar widths do; the two must agree for the ticks to fit the bars.
  svg +=
      value_axis({plot_left, plot_width, bottom, 0.0, chart.high}, chart.x_label, chart.thresholds);
  svg += "</svg>";
  return svg;
}

std::string stacked_bar_svg(const std::string& title, const std::vector<Segment>& segments) {
  constexpr double k_height = 96.0;
  const double plot_width = k_width - k_left - k_right;
  std::uint64_t total = 0;
  for (const Segment& segment : segments) total += segment.count;
  std::string svg = open_svg(k_height, title);
  double x = k_left;
  double legend_x = k_left;
  for (const Segment& segment : segments) {
    // 3 of a total of 4 gives 480 of 640 units. With a total of 0 no part is drawn, but the legend
    // still is.
    const double width =
        total == 0 ? 0.0
                   : plot_width * static_cast<double>(segment.count) / static_cast<double>(total);
    if (width > 0.0) {
      svg += fmt::format(
          "<rect x=\"{:.1f}\" y=\"30\" width=\"{:.1f}\" height=\"24\" "
          "fill=\"{}\"><title>{}: {}</title></rect>",
          x, width, escape_html(segment.colour), escape_html(segment.label), segment.count);
    }
    x += width;
    svg += fmt::format(
        "<rect x=\"{:.1f}\" y=\"68\" width=\"12\" height=\"12\" fill=\"{}\"/>"
        "<text x=\"{:.1f}\" y=\"79\" class=\"tick\">{}: {}</text>",
        legend_x, escape_html(segment.colour), legend_x + 16.0, escape_html(segment.label),
        segment.count);
    // Legend entries stand at fixed steps of 56, 256, 456 and so on, whatever the widths of the
    // parts above.
    legend_x += 200.0;
  }
  svg += "</svg>";
  return svg;
}

}  // namespace korvane::report
