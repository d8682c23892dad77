/*
 * Formats the benchmark's results. Duration turns nanoseconds into a short figure in ns, us or ms.
 * Table gathers rows through Add, Fail and Skip, then Print writes them as one aligned table
 * followed by a line per row saying how it was measured or why not. A row counts as measured only
 * when both its failure and skipped texts are empty, and Add fills failure itself when the timing
 * reports a wrong answer. AllMeasured reads only failure, so skipped rows never fail a run.
 */
#include "table.h"

#include <cstdio>
#include <utility>

namespace kelpa::bench {

std::string Duration(double nanoseconds) {
    if (nanoseconds <= 0) {
        return "n/a";  // a difference of two runs lost in their noise (smoke runs)
    }
    const char* unit = "ns";
    double value = nanoseconds;
    // Example: 23400 ns is at least 1e3 but below 1e6, so it becomes 23.4 with unit "us"; 1520000
    // ns becomes 1.52 "ms".
    if (value >= 1e6) {
        value /= 1e6;
        unit = "ms";
    } else if (value >= 1e3) {
        value /= 1e3;
        unit = "us";
    }
    char text[32];
    // Decimals shrink as the value grows, to about three significant figures: 812 gives "812 ns",
    // 23.4 gives "23.4 us", 1.52 gives "1.52 ms".
    std::snprintf(text, sizeof text,
                  value >= 100  ? "%.0f %s"
                  : value >= 10 ? "%.1f %s"
                                : "%.2f %s",
                  value, unit);
    return text;
}

void Table::Add(std::string subject, std::string baseline, const SideBySide& timing, double goal,
                std::string note) {
    // The braces follow Row's field order (subject, baseline, timing, goal, failure, note,
    // skipped), so reordering Row's fields would silently swap these texts.
    Row row{std::move(subject), std::move(baseline), timing, goal, {}, std::move(note), {}};
    if (!timing.ok) {
        row.failure = "a call gave a wrong answer";
    }
    rows_.push_back(std::move(row));
}

void Table::Fail(std::string subject, std::string baseline, std::string why) {
    // The reason goes into failure, which makes AllMeasured return false.
    rows_.push_back(Row{std::move(subject), std::move(baseline), {}, 0, std::move(why), {}, {}});
}

void Table::Skip(std::string subject, std::string baseline, std::string why) {
    // The reason goes into skipped, leaving failure empty so AllMeasured still passes.
    rows_.push_back(Row{std::move(subject), std::move(baseline), {}, 0, {}, {}, std::move(why)});
}

void Table::Print(const std::string& platform) const {
    std::printf("Platform: %s\n", platform.c_str());
    std::printf(
        "Ratio: the export's time per call over its baseline's, both measured in alternating rounds in this\n"
        "one process. Times are medians: of the rounds' batch means (rules, variables, curl), or of single\n"
        "calls (web requests against the raw request). The ratio is the median of the rounds' ratios, or\n"
        "for single calls the ratio of the two medians.\n\n");
    std::printf("%-48s %-54s %10s %10s %7s %6s %s\n", "export", "baseline", "export", "baseline", "ratio",
                "goal", "within");
    for (const Row& row : rows_) {
        // Rows without timings print dashes in every figure column, and the last column tells a
        // skip from a failure.
        if (!row.failure.empty() || !row.skipped.empty()) {
            std::printf("%-48s %-54s %10s %10s %7s %6s %s\n", row.subject.c_str(), row.baseline.c_str(), "-",
                        "-", "-", "-", row.skipped.empty() ? "not measured" : "skipped");
            continue;
        }
        char goal[16] = "-";
        // A goal of zero or less means none was set: both the goal and the within columns show
        // "-".
        if (row.goal > 0) {
            std::snprintf(goal, sizeof goal, "%.2f", row.goal);
        }
        std::printf("%-48s %-54s %10s %10s %7.3f %6s %s\n", row.subject.c_str(), row.baseline.c_str(),
                    Duration(row.timing.subject_nanoseconds).c_str(),
                    Duration(row.timing.baseline_nanoseconds).c_str(), row.timing.ratio, goal,
                    row.goal <= 0                  ? "-"
                    : row.timing.ratio <= row.goal ? "yes"
                                                   : "no");
    }
    std::printf("\n");
    // Skipped is checked before failure, matching the first loop's choice of label.
    for (const Row& row : rows_) {
        if (!row.skipped.empty()) {
            std::printf("skipped: %s: %s\n", row.subject.c_str(), row.skipped.c_str());
        } else if (!row.failure.empty()) {
            std::printf("not measured: %s: %s\n", row.subject.c_str(), row.failure.c_str());
        } else {
            std::printf("%s: %ld calls per batch, %d rounds%s%s\n", row.subject.c_str(),
                        row.timing.calls_per_batch, row.timing.rounds, row.note.empty() ? "" : "; ",
                        row.note.c_str());
        }
    }
}

bool Table::AllMeasured() const {
    for (const Row& row : rows_) {
        if (!row.failure.empty()) {
            return false;
        }
    }
    return true;
}

}  // namespace kelpa::bench
