// The chart series of a .xls file as Apache POI's HSSF chart reader sees them: one line per
// series, "SHEET<TAB>CHART<TAB>SERIES<TAB>TITLE<TAB>NAME<TAB>VALUES<TAB>CATEGORIES", sheets
// 1-based in workbook order, charts and series 0-based in POI's order; a link without formula
// tokens prints as "-". An error prints one line "error<TAB>message".
import java.io.FileInputStream;

import org.apache.poi.hssf.record.chart.LinkedDataRecord;
import org.apache.poi.hssf.usermodel.HSSFChart;
import org.apache.poi.hssf.usermodel.HSSFEvaluationWorkbook;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.ss.formula.FormulaRenderer;
import org.apache.poi.ss.formula.ptg.Ptg;

public class PoiCharts {
    static String text(HSSFEvaluationWorkbook book, LinkedDataRecord link) {
        if (link == null) return "-";
        Ptg[] ptgs = link.getFormulaOfLink();
        if (ptgs == null || ptgs.length == 0) return "-";
        try {
            return FormulaRenderer.toFormulaString(book, ptgs);
        } catch (RuntimeException e) {
            return "?";
        }
    }

    static String clean(String s) {
        return s == null ? "-" : s.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    }

    public static void main(String[] args) throws Exception {
        try (FileInputStream in = new FileInputStream(args[0]); HSSFWorkbook wb = new HSSFWorkbook(in)) {
            HSSFEvaluationWorkbook book = HSSFEvaluationWorkbook.create(wb);
            for (int s = 0; s < wb.getNumberOfSheets(); s++) {
                HSSFChart[] charts = HSSFChart.getSheetCharts(wb.getSheetAt(s));
                for (int c = 0; c < charts.length; c++) {
                    HSSFChart.HSSFSeries[] series = charts[c].getSeries();
                    for (int i = 0; i < series.length; i++) {
                        HSSFChart.HSSFSeries x = series[i];
                        System.out.println((s + 1) + "\t" + c + "\t" + i + "\t" + clean(x.getSeriesTitle()) + "\t"
                                + text(book, x.getDataName()) + "\t" + text(book, x.getDataValues()) + "\t"
                                + text(book, x.getDataCategoryLabels()));
                    }
                }
            }
        } catch (Exception e) {
            System.out.println("error\t" + clean(String.valueOf(e)));
        }
    }
}
