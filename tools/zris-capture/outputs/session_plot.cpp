/*
 * Collects two thinned series for each connection, total calibrated pressure load and acceleration
 * magnitude, along with the times of sequence gaps and CRC errors. render draws them as one SVG
 * with two panels over a shared time axis. ThinnedSeries holds at most MAX_BUCKETS buckets, each
 * with a running sum, minimum and maximum. Samples fill the last bucket and a gap starts a new
 * one. A full series merges its buckets pairwise and doubles the samples per bucket, so memory
 * stays bounded for any capture length. on_response and on_crc_mismatch only record; render reads
 * everything at once and shows times as seconds since the earliest point or mark.
 */
#include "outputs/session_plot.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "outputs/output_text.h"
#include "outputs/pressure_loads.h"
#include "protocol/parser/sequence_tracking.h"
#include "protocol/sensor_values.h"

namespace zris::capture {

// A bucket is closed when it holds samples_per_bucket_ samples or a gap arrives, so no bucket
// spans a gap. Halving first keeps the count at MAX_BUCKETS or below, and the new bucket then
// takes the sample through the same update as any other.
void ThinnedSeries::add(int64_t time_us, double value, bool after_gap) {
    if (buckets_.empty() || buckets_.back().samples >= samples_per_bucket_ || after_gap) {
        if (buckets_.size() == MAX_BUCKETS) halve();
        buckets_.push_back(Bucket{time_us, time_us, 0, value, value, 0, after_gap});
    }
    Bucket& bucket = buckets_.back();
    bucket.last_us = time_us;
    bucket.sum += value;
    bucket.low = std::min(bucket.low, value);
    bucket.high = std::max(bucket.high, value);
    ++bucket.samples;
}

void ThinnedSeries::halve() {
    size_t kept = 0;
    // Merges buckets i and i+1 into slot i/2 in place, and the slot written never lies past the
    // ones still to be read. With 5 buckets this leaves 3, the last one unpaired.
    for (size_t i = 0; i < buckets_.size(); i += 2, ++kept) {
        // A pair keeps the first bucket's start time and gap flag.
        Bucket merged = buckets_[i];
        if (i + 1 < buckets_.size()) {
            const Bucket& next = buckets_[i + 1];
            merged.last_us = next.last_us;
            merged.sum += next.sum;
            merged.low = std::min(merged.low, next.low);
            merged.high = std::max(merged.high, next.high);
            merged.samples += next.samples;
        }
        buckets_[kept] = merged;
    }
    buckets_.resize(kept);
    // New buckets then hold as many samples as the merged ones.
    samples_per_bucket_ *= 2;
}

std::vector<ThinnedSeries::Point> ThinnedSeries::points() const {
    std::vector<Point> out;
    out.reserve(buckets_.size());
    for (const Bucket& bucket : buckets_) {
        // The middle of the bucket's time span: first 1000 and last 3000 give 2000. The difference
        // is taken unsigned so it cannot overflow for distant times.
        int64_t middle = bucket.first_us + static_cast<int64_t>(
                                               (static_cast<uint64_t>(bucket.last_us) - static_cast<uint64_t>(bucket.first_us)) / 2);
        double mean = bucket.samples == 1 ? bucket.sum : bucket.sum / static_cast<double>(bucket.samples);
        out.push_back(Point{middle, mean, bucket.low, bucket.high, bucket.after_gap});
    }
    return out;
}

void SessionPlot::on_response(const MessagePlace& place, const InsoleResp& message, std::span<const uint8_t>) {
    // A device-info answer with a known side records the connection's side even before any sample,
    // creating its entry.
    if (message.device_info && foot_side(place.side)) {
        if (Insole* target = insoles_.find_or_add(place.link)) target->side = place.side;
    }
    if (!message.sensor_data) return;
    const SensorData& sample = *message.sensor_data;
    // Only samples with pressure or IMU data create an entry.
    if (!sample.pressure_data && !sample.imu_data) return;
    Insole* target = insoles_.find_or_add(place.link);
    if (target == nullptr) return;
    if (foot_side(place.side)) target->side = place.side;
    // A sample follows a gap when track_stream_sequence raised the discontinuity counter. The gap
    // mark is stored only up to MAX_MARKERS, but the series still breaks there.
    uint64_t discontinuities = target->sequence.sequence_discontinuities;
    track_stream_sequence(target->sequence, sample.seq_num);
    bool after_gap = target->sequence.sequence_discontinuities != discontinuities;
    if (after_gap && target->gaps.size() < MAX_MARKERS) target->gaps.push_back(place.link.time_us);
    // Loads need the resistances and the side: a sample without either has none to draw.
    if (sample.pressure_data && !sample.pressure_data->raw_pressure.empty() && target->side) {
        ChannelLoads loads;
        double total = 0;
        for (double load : pressure_loads(sample.pressure_data->raw_pressure, *target->side, loads)) total += load;
        target->pressure.add(place.link.time_us, total, after_gap);
    }
    if (sample.imu_data) {
        const ImuData& imu = *sample.imu_data;
        float scale = acc_scale_or_default(imu);
        double x = acceleration_mg(imu.acc_x, imu.raw_acc_x, scale);
        double y = acceleration_mg(imu.acc_y, imu.raw_acc_y, scale);
        double z = acceleration_mg(imu.acc_z, imu.raw_acc_z, scale);
        // The three axes in mg are combined and divided by 1000, so 0, 0 and 1000 mg give 1.0 g. A
        // result that is not finite adds no point.
        double magnitude_g = std::sqrt(x * x + y * y + z * z) / 1000.0;
        if (std::isfinite(magnitude_g)) target->acceleration.add(place.link.time_us, magnitude_g, after_gap);
    }
}

void SessionPlot::on_crc_mismatch(const MessagePlace& place, const ParserEvent::CrcMismatch&) {
    // A CRC error alone gives a connection an entry, with a legend row and marks but no series.
    Insole* target = insoles_.find_or_add(place.link);
    if (target != nullptr && target->crc_errors.size() < MAX_MARKERS) target->crc_errors.push_back(place.link.time_us);
}

namespace {

// Layout in SVG pixels. LEFT leaves room for the value labels, and each panel is PANEL_HEIGHT tall
// from its top, so the panels span 110 to 340 and 400 to 630. The time caption sits at HEIGHT -
// 22.
constexpr double WIDTH = 1200, LEFT = 90, RIGHT = 40, PANEL_HEIGHT = 230;
constexpr double PANEL_TOPS[] = {110, 400};
constexpr double HEIGHT = 700;

// Shortest text that reads back as the same value, so 1200 prints as "1200".
std::string number(double value) {
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

// Pixel coordinates use this with 2 decimals.
std::string fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "2025-12-12 17:20:00.022 UTC", from the civil calendar alone: no C library time functions,
// whose thread-safe forms and time_t width differ between platforms.
std::string utc_text(int64_t time_us) {
    // Times before the epoch are shown as raw microseconds.
    if (time_us < 0) return std::to_string(time_us) + " us";
    using namespace std::chrono;
    const sys_time<microseconds> time{microseconds{time_us}};
    // floor rounds toward the earlier day, so time - day always lies within one day: 90061000000
    // microseconds gives 1970-01-02 01:01:01.000 UTC.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{floor<milliseconds>(time - day)};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03d UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

// A tick value with as many decimals as its step needs, thousands grouped by thin spaces; from a
// step of a million on, in exponent form ("2e+13"), which fits beside the axis.
std::string tick_label(double value, double step) {
    if (step >= 1e6) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    // Enough decimals to show the step: 0.05 gives ceil(1.30) = 2. The small epsilon keeps an
    // exact power of ten such as 0.1 at one decimal even if log10 rounds slightly past it.
    int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::string digits = fixed(value, decimals);
    size_t integral_end = digits.find('.') == std::string::npos ? digits.size() : digits.find('.');
    // Inserts a thin space every three digits to the left of the point, so 1234567.5 becomes 1 234
    // 567.5.
    for (size_t at = integral_end; at > 3; at -= 3) digits.insert(at - 3, "\u2009");
    return digits;
}

// Microseconds from `start_us` to a later `time_us`; exact even across the whole int64 range.
uint64_t elapsed_us(int64_t time_us, int64_t start_us) {
    // Unsigned subtraction wraps modulo 2^64, which gives the exact difference whenever time_us is
    // not before start_us: INT64_MAX minus INT64_MIN is 2^64 - 1.
    return static_cast<uint64_t>(time_us) - static_cast<uint64_t>(start_us);
}

// A double holds every microsecond count up to 2^53 exactly.
double elapsed_seconds(int64_t time_us, int64_t start_us) { return static_cast<double>(elapsed_us(time_us, start_us)) / 1e6; }

// Seconds since the plot's start, to the microsecond.
std::string seconds_since(int64_t time_us, int64_t start_us) {
    // Whole seconds and six-digit microseconds come from the integer count, never through a
    // double: 1500000 gives "1.500000".
    uint64_t elapsed = elapsed_us(time_us, start_us);
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(elapsed / 1000000),
                  static_cast<unsigned long long>(elapsed % 1000000));
    return text;
}

// Left, right and unknown sides each have one colour, used for the legend, lines, bands and marks
// of that insole.
std::string colour_of(std::optional<DeviceId> side) {
    if (side == DeviceId::DEVICE_LEFT) return "#1f6fb4";
    if (side == DeviceId::DEVICE_RIGHT) return "#e4572e";
    return "#3b9c5a";
}

std::string side_label(std::optional<DeviceId> side) {
    if (side == DeviceId::DEVICE_LEFT) return "Left insole";
    if (side == DeviceId::DEVICE_RIGHT) return "Right insole";
    return "Insole";
}

std::string side_key(std::optional<DeviceId> side) {
    if (side == DeviceId::DEVICE_LEFT) return "left";
    if (side == DeviceId::DEVICE_RIGHT) return "right";
    return "unknown";
}

// Escapes the characters that would end text or a double-quoted attribute early.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// A step of 1, 2 or 5 times a power of ten giving about `wanted` intervals over `range`.
double nice_step(double range, int wanted) {
    // Range 1234 with 5 wanted gives raw 246.8 and power 100; 500 is the first of 100, 200 and 500
    // not below raw, so the step is 500.
    double raw = range / wanted;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= factor * power) return factor * power;
    }
    return 10 * power;
}

struct Axis {
    double low, high;  // data range shown
    double pixel_low, pixel_high;
    // A straight line through (low, pixel_low) and (high, pixel_high). The value axis passes
    // bottom as pixel_low so larger values go up: 0 to 100 over 340 to 110 puts 50 at 225.
    double to_pixel(double value) const { return pixel_low + (value - low) / (high - low) * (pixel_high - pixel_low); }
};

}  // namespace

std::string SessionPlot::render(const std::string& title) const {
    // The first pass finds the time range over every point and mark of both panels, and each
    // panel's highest value. highs start at 0 so each value axis includes 0.
    int64_t start = INT64_MAX, end = INT64_MIN;
    double highs[2] = {0, 0};
    std::vector<std::vector<ThinnedSeries::Point>> pressure, acceleration;
    for (const Insole& insole : insoles_.entries()) {
        pressure.push_back(insole.pressure.points());
        acceleration.push_back(insole.acceleration.points());
        for (int panel = 0; panel < 2; ++panel) {
            for (const auto& point : panel == 0 ? pressure.back() : acceleration.back()) {
                start = std::min(start, point.time_us);
                end = std::max(end, point.time_us);
                highs[panel] = std::max(highs[panel], point.high);
            }
        }
        for (const auto* markers : {&insole.gaps, &insole.crc_errors}) {
            for (int64_t time : *markers) {
                start = std::min(start, time);
                end = std::max(end, time);
            }
        }
    }
    std::string svg;
    svg += concat("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", number(WIDTH), "\" height=\"", number(HEIGHT),
                  "\" viewBox=\"0 0 ", number(WIDTH), " ", number(HEIGHT),
                  "\" font-family=\"Helvetica, Arial, sans-serif\">\n");
    svg += concat("<title>", escaped(title), "</title>\n");
    svg += concat("<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
    svg += concat("<text x=\"", number(LEFT), "\" y=\"34\" font-size=\"20\" font-weight=\"bold\" fill=\"#222\">",
                  "Insole session</text>\n");
    svg += concat("<text x=\"", number(LEFT), "\" y=\"56\" font-size=\"13\" fill=\"#666\">", escaped(title), "</text>\n");
    // start > end only when nothing at all was recorded.
    if (start > end) {
        svg += concat("<text x=\"", number(WIDTH / 2), "\" y=\"", number(HEIGHT / 2),
                      "\" font-size=\"16\" text-anchor=\"middle\" fill=\"#666\">No sensor samples in this capture</text>\n");
        svg += "</svg>\n";
        return svg;
    }
    // At least 1 ms, so a single instant still gives the time axis a nonzero width.
    double span_s = std::max(elapsed_seconds(end, start), 1e-3);
    Axis time_axis{0, span_s, LEFT, WIDTH - RIGHT};

    // Legend, top right: one entry per insole, then the two kinds of marks.
    double legend_x = WIDTH - RIGHT - 330, legend_y = 28;
    for (const Insole& insole : insoles_.entries()) {
        svg += concat("<line x1=\"", number(legend_x), "\" y1=\"", number(legend_y - 4), "\" x2=\"", number(legend_x + 22),
                      "\" y2=\"", number(legend_y - 4), "\" stroke=\"", colour_of(insole.side), "\" stroke-width=\"3\"/>");
        svg += concat("<text x=\"", number(legend_x + 30), "\" y=\"", number(legend_y), "\" font-size=\"13\" fill=\"#333\">",
                      side_label(insole.side), ", connection ", connection_name(insole.controller, insole.connection),
                      "</text>\n");
        legend_y += 18;
    }
    svg += concat("<text x=\"", number(legend_x), "\" y=\"", number(legend_y), "\" font-size=\"13\" fill=\"#333\">",
                  "<tspan fill=\"#555\">\u25BC</tspan> sequence gap   <tspan fill=\"#b0002a\" font-weight=\"bold\">\u00D7</tspan>",
                  " CRC error</text>\n");

    const char* panel_titles[] = {"Total load in N (sum of the 48 calibrated pressure channels)",
                                  "Acceleration magnitude in g"};
    const char* series_class[] = {"pressure", "acceleration"};
    for (int panel = 0; panel < 2; ++panel) {
        double top = PANEL_TOPS[panel], bottom = top + PANEL_HEIGHT;
        // Adds 8% headroom above the highest value, so 500 N gives an axis to 540; a panel with no
        // values runs from 0 to 1.
        double high = highs[panel] > 0 ? highs[panel] * 1.08 : 1;
        Axis value_axis{0, high, bottom, top};
        svg += concat("<text x=\"", number(LEFT), "\" y=\"", number(top - 12), "\" font-size=\"15\" font-weight=\"bold\" fill=\"#333\">",
                      panel_titles[panel], "</text>\n");
        svg += concat("<rect x=\"", number(LEFT), "\" y=\"", number(top), "\" width=\"", number(WIDTH - LEFT - RIGHT),
                      "\" height=\"", number(PANEL_HEIGHT), "\" fill=\"#fafbfc\" stroke=\"#c8ccd2\"/>\n");
        // Ticks run from 0 in nice steps up to the top: with high 540 the step is 200 and the
        // ticks are 0, 200 and 400.
        double value_step = nice_step(high, 5);
        for (int tick = 0; tick * value_step <= high; ++tick) {
            double value = tick * value_step;
            double y = value_axis.to_pixel(value);
            svg += concat("<line x1=\"", number(LEFT), "\" y1=\"", fixed(y, 2), "\" x2=\"", number(WIDTH - RIGHT), "\" y2=\"",
                          fixed(y, 2), "\" stroke=\"#e3e6ea\"/>");
            svg += concat("<text x=\"", number(LEFT - 8), "\" y=\"", fixed(y + 4, 2),
                          "\" font-size=\"11\" text-anchor=\"end\" fill=\"#555\">", tick_label(value, value_step), "</text>\n");
        }
        double time_step = nice_step(span_s, 10);
        // The small tolerance keeps a tick that lands on the end of the span despite rounding.
        for (int tick = 0; tick * time_step <= span_s * (1 + 1e-9); ++tick) {
            double second = tick * time_step;
            double x = time_axis.to_pixel(second);
            svg += concat("<line x1=\"", fixed(x, 2), "\" y1=\"", number(top), "\" x2=\"", fixed(x, 2), "\" y2=\"",
                          number(bottom), "\" stroke=\"#eef0f3\"/>");
            // Time labels go only under the lower panel; the upper one gets just the grid.
            if (panel == 1) {
                svg += concat("<text x=\"", fixed(x, 2), "\" y=\"", number(bottom + 18),
                              "\" font-size=\"11\" text-anchor=\"middle\" fill=\"#555\">", tick_label(second, time_step), "</text>\n");
            }
        }
        // Each panel has its own clip id, panel0 or panel1, and its lines and bands are cut to the
        // panel's rectangle.
        svg += concat("<clipPath id=\"panel", panel, "\"><rect x=\"", number(LEFT), "\" y=\"", number(top), "\" width=\"",
                      number(WIDTH - LEFT - RIGHT), "\" height=\"", number(PANEL_HEIGHT), "\"/></clipPath>\n");
        svg += concat("<g clip-path=\"url(#panel", panel, ")\">\n");
        for (size_t i = 0; i < insoles_.entries().size(); ++i) {
            // pressure and acceleration were filled in the order of entries(), so index i refers
            // to the same insole.
            const auto& points = panel == 0 ? pressure[i] : acceleration[i];
            if (points.empty()) continue;
            const Insole& insole = insoles_.entries()[i];
            bool thinned = (panel == 0 ? insole.pressure : insole.acceleration).thinned();
            std::string colour = colour_of(insole.side);
            std::string attributes = concat("class=\"", series_class[panel], "\" data-connection=\"",
                                            connection_name(insole.controller, insole.connection), "\" data-side=\"",
                                            side_key(insole.side), "\"");
            // One line per run between gaps; data-points holds the plotted values themselves
            // (seconds since the start, value). A thinned series also gets the band between the
            // extremes of each bucket, so peaks stay visible.
            size_t run_start = 0;
            // end walks forward and closes a run at each point flagged after_gap and at the end.
            // Flags false, false, true, false give runs [0, 2) and [2, 4). The first point's flag
            // never splits, and no run is empty.
            for (size_t end = 1; end <= points.size(); ++end) {
                if (end < points.size() && !points[end].after_gap) continue;
                std::span<const ThinnedSeries::Point> run(points.data() + run_start, end - run_start);
                run_start = end;
                // The band polygon runs along the highs from left to right, then back along the
                // lows, enclosing each bucket's range.
                if (thinned) {
                    std::string band;
                    for (const auto& point : run) {
                        band += concat(fixed(time_axis.to_pixel(elapsed_seconds(point.time_us, start)), 2), ",",
                                       fixed(value_axis.to_pixel(point.high), 2), " ");
                    }
                    for (auto point = run.rbegin(); point != run.rend(); ++point) {
                        band += concat(fixed(time_axis.to_pixel(elapsed_seconds(point->time_us, start)), 2), ",",
                                       fixed(value_axis.to_pixel(point->low), 2), " ");
                    }
                    // Removes the trailing space; a run always has at least one point.
                    band.pop_back();
                    svg += concat("<polygon class=\"band\" fill=\"", colour, "\" fill-opacity=\"0.22\" points=\"", band,
                                  "\"/>\n");
                }
                std::string pixels, values;
                for (const auto& point : run) {
                    double seconds = elapsed_seconds(point.time_us, start);
                    pixels += concat(fixed(time_axis.to_pixel(seconds), 2), ",", fixed(value_axis.to_pixel(point.value), 2), " ");
                    // data-points keep microsecond times and round-trip values, unaffected by the
                    // pixel rounding.
                    values += concat(seconds_since(point.time_us, start), ",", number(point.value), " ");
                }
                pixels.pop_back();
                values.pop_back();
                svg += concat("<polyline ", attributes, " fill=\"none\" stroke=\"", colour,
                              "\" stroke-width=\"1.6\" stroke-opacity=\"0.85\" stroke-linejoin=\"round\" points=\"", pixels,
                              "\" data-points=\"", values, "\"/>\n");
            }
        }
        svg += "</g>\n";
        // Marks: gaps as triangles along the top edge, CRC errors as crosses along the bottom edge.
        for (const Insole& insole : insoles_.entries()) {
            // A 10-pixel triangle hangs from the top edge, its tip at top + 10, where a dashed
            // line starts down to the bottom.
            for (int64_t time : insole.gaps) {
                double x = time_axis.to_pixel(elapsed_seconds(time, start));
                svg += concat("<path class=\"gap\" data-connection=\"", connection_name(insole.controller, insole.connection),
                              "\" data-time=\"", seconds_since(time, start), "\" d=\"M", fixed(x - 5, 2), " ", number(top + 1),
                              " h10 l-5 9 z\" fill=\"", colour_of(insole.side), "\" stroke=\"#555\" stroke-width=\"0.6\"/>");
                svg += concat("<line x1=\"", fixed(x, 2), "\" y1=\"", number(top + 10), "\" x2=\"", fixed(x, 2), "\" y2=\"",
                              number(bottom), "\" stroke=\"", colour_of(insole.side),
                              "\" stroke-dasharray=\"3 3\" stroke-opacity=\"0.55\"/>\n");
            }
            for (int64_t time : insole.crc_errors) {
                double x = time_axis.to_pixel(elapsed_seconds(time, start));
                svg += concat("<text class=\"crc-error\" data-connection=\"",
                              connection_name(insole.controller, insole.connection), "\" data-time=\"",
                              seconds_since(time, start), "\" x=\"", fixed(x, 2), "\" y=\"", number(bottom - 4),
                              "\" font-size=\"16\" font-weight=\"bold\" text-anchor=\"middle\" fill=\"#b0002a\">\u00D7</text>\n");
            }
        }
    }
    // The caption gives the start as UTC, so each time on the axis reads as the start plus that
    // many seconds.
    svg += concat("<text x=\"", number((LEFT + WIDTH - RIGHT) / 2), "\" y=\"", number(HEIGHT - 22),
                  "\" font-size=\"13\" text-anchor=\"middle\" fill=\"#333\">seconds since ", utc_text(start), "</text>\n");
    svg += "</svg>\n";
    return svg;
}

}  // namespace zris::capture
