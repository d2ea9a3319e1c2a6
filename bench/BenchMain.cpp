// The benchmarks' main: runs them as Google Benchmark does, and prints one summary table
// of the cells the runs named (setTableCell) instead of a line per run. With
// --benchmark_format=... or --benchmark_out=... the usual reporters are used.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
/** The column of a section of real-time factors, which then shows each row's cost against
    the first row's as well. */
constexpr const char* kRealTimeColumn = "real-time factor";

/** One value with its unit, as the summary shows it. */
struct Cell
{
    double value = 0.0;
    // Not owned: the text must outlive the table, as the literals used here do. It follows the
    // number directly, so a unit that needs a space brings its own.
    const char* unit = "";
    bool fromMedian = false;
};

/** Sections, rows and columns in the order the runs first named them. */
class SummaryTable
{
public:
    void set(const std::string& section, const std::string& row, const std::string& column, Cell cell)
    {
        auto& s = sectionNamed(section);
        // The map of cells sorts by key, so the order of first naming is kept in these lists.
        if (std::find(s.rows.begin(), s.rows.end(), row) == s.rows.end())
            s.rows.push_back(row);
        if (std::find(s.columns.begin(), s.columns.end(), column) == s.columns.end())
            s.columns.push_back(column);

        // A median over repetitions, when there is one, stands for its runs.
        auto& existing = s.cells[{ row, column }];
        // A new entry starts with fromMedian false and takes the first value. Without medians the
        // last run wins; once a median is in, only another median replaces it.
        if (cell.fromMedian || !existing.fromMedian)
            existing = cell;
    }

    void print(std::FILE* out) const
    {
        for (const auto& s : sections)
        {
            std::fprintf(out, "\n%s\n", s.name.c_str());

            // A section of real-time factors also shows each row's cost against its first row's.
            const bool relative = s.columns.size() == 1 && s.columns[0] == kRealTimeColumn;
            // rows has a first element here, because set adds a row to each section it creates.
            const auto firstCell
                = relative ? s.cells.find({ s.rows.front(), kRealTimeColumn }) : s.cells.end();

            std::vector<std::vector<std::string>> lines;
            // The first line holds the column names, after an empty cell above the row names.
            lines.push_back({ "" });
            for (const auto& column : s.columns)
                lines.back().push_back(column);
            if (relative)
                lines.back().push_back("cost vs the first row");
            for (const auto& row : s.rows)
            {
                lines.push_back({ row });
                for (const auto& column : s.columns)
                {
                    const auto found = s.cells.find({ row, column });
                    // Rows need not fill every column; a missing cell shows as a dash.
                    lines.back().push_back(found == s.cells.end() ? "-" : format(found->second));
                }
                if (relative)
                {
                    const auto found = s.cells.find({ row, kRealTimeColumn });
                    const bool known
                        = found != s.cells.end() && firstCell != s.cells.end() && found->second.value > 0.0;
                    // A higher factor means less cost, hence first over current: 8 in the first
                    // row and 4 in this one print 2.00. A zero or missing factor gives a dash.
                    lines.back().push_back(
                        known ? format(Cell { firstCell->second.value / found->second.value, "", false })
                              : "-");
                }
            }

            // Each line has as many cells as the heading line, so its length serves for all the
            // widths.
            std::vector<size_t> widths(lines.front().size(), 0);
            for (const auto& line : lines)
                for (size_t i = 0; i < line.size(); ++i)
                    widths[i] = std::max(widths[i], line[i].size());

            for (const auto& line : lines)
            {
                // Row names are aligned left, values right.
                std::fprintf(out, "  %-*s", static_cast<int>(widths[0]), line[0].c_str());
                for (size_t i = 1; i < line.size(); ++i)
                    std::fprintf(out, " | %*s", static_cast<int>(widths[i]), line[i].c_str());
                std::fprintf(out, "\n");
            }
        }
    }

private:
    struct Section
    {
        std::string name;
        std::vector<std::string> rows, columns;
        std::map<std::pair<std::string, std::string>, Cell> cells;
    };

    // The reference holds only until the next section is added, which may move the vector's
    // elements.
    Section& sectionNamed(const std::string& name)
    {
        for (auto& s : sections)
            if (s.name == name)
                return s;
        sections.push_back({ name, {}, {}, {} });
        return sections.back();
    }

    static std::string format(const Cell& cell)
    {
        char text[64];
        const double v = cell.value;
        // Keeps about three significant digits: 123.4 prints as 123, 12.34 as 12.3 and 1.234 as
        // 1.23.
        std::snprintf(text, sizeof text,
                      v >= 100.0      ? "%.0f%s"
                          : v >= 10.0 ? "%.1f%s"
                                      : "%.2f%s",
                      v, cell.unit);
        return text;
    }

    std::vector<Section> sections;
};

/** Collects the cells of every run and prints the table at the end; errors as they come. */
class SummaryReporter : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext(const Context& context) override
    {
        std::fprintf(stdout, "%d CPUs at %.0f MHz; %s build\n", context.cpu_info.num_cpus,
                     context.cpu_info.cycles_per_second / 1.0e6,
#ifdef NDEBUG
                     "release"
#else
                     "debug"
#endif
        );
        std::fflush(stdout);
        // True lets the library go on to the benchmarks; false would stop it.
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            // A failed run stays out of the table, and the others are still collected.
            if (run.error_occurred)
            {
                std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
                continue;
            }

            // Of the aggregates only the median is taken; mean, deviation and the rest would
            // otherwise overwrite the same cell.
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median")
                continue;

            // The label holds section, row and column, parted by tabs. A run with fewer parts is
            // left out of the table.
            std::istringstream label(run.report_label);
            std::string section, row, column;
            if (!std::getline(label, section, '\t') || !std::getline(label, row, '\t')
                || !std::getline(label, column))
                continue;

            // "*": every counter is a cell of its own, its name the column's.
            if (column == "*")
            {
                for (const auto& [name, counter] : run.counters)
                    table.set(section, row, name, Cell { counter.value, "", aggregate });
                continue;
            }

            Cell cell;
            cell.fromMedian = aggregate;
            // A run with none of the counters valueOf knows adds no cell, nor its row or column.
            if (!valueOf(run, cell))
                continue;
            table.set(section, row, column, cell);
        }
        // Progress goes to stderr, one dot per call, so that redirected standard output holds only
        // the machine line and the table.
        std::fprintf(stderr, ".");
        std::fflush(stderr);
    }

    void Finalize() override
    {
        // Ends the line of dots before the table starts.
        std::fprintf(stderr, "\n");
        table.print(stdout);
        std::fflush(stdout);
    }

private:
    // Picks the one counter that fills the cell, with its unit. The first match in this order
    // wins, so a run with both RTF and ms shows RTF; false means none was found.
    static bool valueOf(const Run& run, Cell& cell)
    {
        const auto take = [&run](const char* name, double& value)
        {
            const auto found = run.counters.find(name);
            if (found == run.counters.end())
                return false;
            value = found->second.value;
            return true;
        };

        if (take("RTF", cell.value))
            cell.unit = "x";
        else if (take("per_sample", cell.value))
        {
            // Seconds to nanoseconds: 2.5e-8 becomes 25 ns.
            cell.value *= 1.0e9;
            cell.unit = " ns";
        }
        else if (take("ms", cell.value))
            cell.unit = " ms";
        else if (take("MB", cell.value))
            cell.unit = " MB";
        else if (take("ratio", cell.value))
            cell.unit = "";
        else
            return false;
        return true;
    }

    SummaryTable table;
};

// True when the library's own reporters are to do the output. Only the start of each argument is
// compared, so that values after "=" match too, as does --benchmark_out_format.
bool usesOwnReporter(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_format", 18) == 0
            || std::strncmp(argv[i], "--benchmark_out", 15) == 0
            || std::strncmp(argv[i], "--benchmark_list_tests", 22) == 0)
            return true;
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    // Has to come before Initialize, which removes the flags it recognises from argv.
    const bool plain = usesOwnReporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What is left in argv after Initialize is unknown to the library, and ends the program before
    // anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    if (plain)
    {
        benchmark::RunSpecifiedBenchmarks();
    }
    else
    {
        // The reporter stays owned here and has to live until the run returns, since its table is
        // printed from Finalize.
        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    return 0;
}
