// What Apache POI reads of the conditional formats and data validations of each sheet of a BIFF8
// workbook, as one JSON document on standard output, for tools/oracles/compare-features.py:
// HSSFSheetConditionalFormatting (blocks, ranges, rule types, operators, formulas, the font,
// pattern and border formatting, the number format and the CF12 colour scales, data bars and icon
// sets) and HSSFSheet.getDataValidations(). A sheet POI cannot read gives {"error": "..."} in its
// place; a workbook POI refuses gives {"error": "..."}. Compiled with PoiDump.java beside it.
import java.util.List;

import org.apache.poi.hssf.usermodel.HSSFBorderFormatting;
import org.apache.poi.hssf.usermodel.HSSFConditionalFormatting;
import org.apache.poi.hssf.usermodel.HSSFConditionalFormattingRule;
import org.apache.poi.hssf.usermodel.HSSFDataValidation;
import org.apache.poi.hssf.usermodel.HSSFFontFormatting;
import org.apache.poi.hssf.usermodel.HSSFPatternFormatting;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFSheetConditionalFormatting;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;
import org.apache.poi.ss.usermodel.ColorScaleFormatting;
import org.apache.poi.ss.usermodel.ConditionalFormattingThreshold;
import org.apache.poi.ss.usermodel.DataBarFormatting;
import org.apache.poi.ss.usermodel.DataValidationConstraint;
import org.apache.poi.ss.usermodel.ExcelNumberFormat;
import org.apache.poi.ss.usermodel.ExtendedColor;
import org.apache.poi.ss.usermodel.IconMultiStateFormatting;
import org.apache.poi.ss.util.CellRangeAddress;

public class PoiCondFmt {
    static String q(String s) { return PoiDump.quote(s); }

    static String ranges(CellRangeAddress[] list) {
        StringBuilder b = new StringBuilder("[");
        for (int i = 0; i < list.length; i++) {
            if (i > 0) b.append(',');
            b.append(q(list[i].formatAsString()));
        }
        return b.append(']').toString();
    }

    static String color(Object c) {
        if (!(c instanceof ExtendedColor)) return "null";
        ExtendedColor e = (ExtendedColor) c;
        String kind = e.isAuto() ? "auto" : e.isIndexed() ? "indexed" : e.isThemed() ? "theme" : "rgb";
        return "{\"kind\":" + q(kind) + ",\"index\":" + e.getIndex() + ",\"theme\":" + e.getTheme() + ",\"argb\":"
            + q(e.isRGB() ? e.getARGBHex() : null) + ",\"tint\":" + e.getTint() + "}";
    }

    static String thresholds(ConditionalFormattingThreshold[] list) {
        StringBuilder b = new StringBuilder("[");
        for (int i = 0; list != null && i < list.length; i++) {
            if (i > 0) b.append(',');
            ConditionalFormattingThreshold t = list[i];
            b.append("{\"type\":").append(q(t.getRangeType() == null ? null : t.getRangeType().name))
             .append(",\"formula\":").append(q(t.getFormula()))
             .append(",\"value\":").append(t.getValue() == null ? "null" : t.getValue().toString()).append('}');
        }
        return b.append(']').toString();
    }

    static String rule(HSSFConditionalFormattingRule r) {
        StringBuilder b = new StringBuilder("{");
        b.append("\"type\":").append(r.getConditionType() == null ? -1 : r.getConditionType().id);
        b.append(",\"operator\":").append(r.getComparisonOperation());
        b.append(",\"formula1\":").append(q(r.getFormula1()));
        b.append(",\"formula2\":").append(q(r.getFormula2()));
        b.append(",\"priority\":").append(r.getPriority());
        b.append(",\"stopIfTrue\":").append(r.getStopIfTrue());
        ExcelNumberFormat nf = r.getNumberFormat();
        b.append(",\"numberFormat\":").append(nf == null ? "null" : q(nf.getFormat()));
        HSSFFontFormatting f = r.getFontFormatting();
        if (f == null) b.append(",\"font\":null");
        else b.append(",\"font\":{\"height\":").append(f.getFontHeight())
              .append(",\"bold\":").append(f.isBold()).append(",\"italic\":").append(f.isItalic())
              .append(",\"struck\":").append(f.isStruckout())
              .append(",\"styleModified\":").append(f.isFontStyleModified())
              .append(",\"weightModified\":").append(f.isFontWeightModified())
              .append(",\"cancellationModified\":").append(f.isFontCancellationModified())
              .append(",\"escapement\":").append(f.getEscapementType())
              .append(",\"escapementModified\":").append(f.isEscapementTypeModified())
              .append(",\"underline\":").append(f.getUnderlineType())
              .append(",\"underlineModified\":").append(f.isUnderlineTypeModified())
              .append(",\"colorIndex\":").append(f.getFontColorIndex()).append('}');
        HSSFPatternFormatting p = r.getPatternFormatting();
        if (p == null) b.append(",\"pattern\":null");
        else b.append(",\"pattern\":{\"pattern\":").append(p.getFillPattern())
              .append(",\"fg\":").append(p.getFillForegroundColor())
              .append(",\"bg\":").append(p.getFillBackgroundColor()).append('}');
        HSSFBorderFormatting o = r.getBorderFormatting();
        if (o == null) b.append(",\"border\":null");
        else b.append(",\"border\":{\"left\":[").append(o.getBorderLeft().getCode()).append(',').append(o.getLeftBorderColor())
              .append("],\"right\":[").append(o.getBorderRight().getCode()).append(',').append(o.getRightBorderColor())
              .append("],\"top\":[").append(o.getBorderTop().getCode()).append(',').append(o.getTopBorderColor())
              .append("],\"bottom\":[").append(o.getBorderBottom().getCode()).append(',').append(o.getBottomBorderColor())
              .append("]}");
        DataBarFormatting d = r.getDataBarFormatting();
        if (d == null) b.append(",\"dataBar\":null");
        else b.append(",\"dataBar\":{\"leftToRight\":").append(d.isLeftToRight())
              .append(",\"iconOnly\":").append(d.isIconOnly())
              .append(",\"min\":").append(d.getWidthMin()).append(",\"max\":").append(d.getWidthMax())
              .append(",\"color\":").append(color(d.getColor()))
              .append(",\"thresholds\":").append(thresholds(new ConditionalFormattingThreshold[] {
                  d.getMinThreshold(), d.getMaxThreshold()})).append('}');
        IconMultiStateFormatting m = r.getMultiStateFormatting();
        if (m == null) b.append(",\"iconSet\":null");
        else b.append(",\"iconSet\":{\"set\":").append(q(m.getIconSet() == null ? null : m.getIconSet().name))
              .append(",\"iconOnly\":").append(m.isIconOnly()).append(",\"reversed\":").append(m.isReversed())
              .append(",\"thresholds\":").append(thresholds(m.getThresholds())).append('}');
        ColorScaleFormatting c = r.getColorScaleFormatting();
        if (c == null) b.append(",\"colorScale\":null");
        else {
            b.append(",\"colorScale\":{\"points\":").append(c.getNumControlPoints()).append(",\"colors\":[");
            org.apache.poi.ss.usermodel.Color[] colors = c.getColors();
            for (int i = 0; colors != null && i < colors.length; i++) {
                if (i > 0) b.append(',');
                b.append(color(colors[i]));
            }
            b.append("],\"thresholds\":").append(thresholds(c.getThresholds())).append('}');
        }
        return b.append('}').toString();
    }

    static String validation(HSSFDataValidation v) {
        DataValidationConstraint c = v.getValidationConstraint();
        StringBuilder b = new StringBuilder("{\"ranges\":");
        b.append(ranges(v.getRegions().getCellRangeAddresses()));
        b.append(",\"type\":").append(c.getValidationType());
        b.append(",\"operator\":").append(c.getOperator());
        String[] items = c.getExplicitListValues();
        b.append(",\"listItems\":");
        if (items == null) b.append("null");
        else {
            b.append('[');
            for (int i = 0; i < items.length; i++) b.append(i > 0 ? "," : "").append(q(items[i]));
            b.append(']');
        }
        b.append(",\"formula1\":").append(q(c.getFormula1()));
        b.append(",\"formula2\":").append(q(c.getFormula2()));
        // Plain numbers are kept as values, not formulas.
        org.apache.poi.hssf.usermodel.DVConstraint dv = (org.apache.poi.hssf.usermodel.DVConstraint) c;
        b.append(",\"value1\":").append(dv.getValue1() == null ? "null" : dv.getValue1().toString());
        b.append(",\"value2\":").append(dv.getValue2() == null ? "null" : dv.getValue2().toString());
        b.append(",\"errorStyle\":").append(v.getErrorStyle());
        b.append(",\"allowBlank\":").append(v.getEmptyCellAllowed());
        b.append(",\"suppressDropDown\":").append(v.getSuppressDropDownArrow());
        b.append(",\"showPrompt\":").append(v.getShowPromptBox());
        b.append(",\"showError\":").append(v.getShowErrorBox());
        b.append(",\"promptTitle\":").append(q(v.getPromptBoxTitle()));
        b.append(",\"promptText\":").append(q(v.getPromptBoxText()));
        b.append(",\"errorTitle\":").append(q(v.getErrorBoxTitle()));
        b.append(",\"errorText\":").append(q(v.getErrorBoxText()));
        return b.append('}').toString();
    }

    static String sheet(HSSFSheet s) {
        StringBuilder b = new StringBuilder("{\"name\":").append(q(s.getSheetName())).append(",\"cf\":");
        try {
            HSSFSheetConditionalFormatting cf = s.getSheetConditionalFormatting();
            b.append('[');
            for (int i = 0; i < cf.getNumConditionalFormattings(); i++) {
                HSSFConditionalFormatting block = cf.getConditionalFormattingAt(i);
                if (i > 0) b.append(',');
                b.append("{\"ranges\":").append(ranges(block.getFormattingRanges())).append(",\"rules\":[");
                for (int k = 0; k < block.getNumberOfRules(); k++) {
                    if (k > 0) b.append(',');
                    try { b.append(rule(block.getRule(k))); }
                    catch (Exception e) { b.append("{\"error\":").append(q(e.toString())).append('}'); }
                }
                b.append("]}");
            }
            b.append(']');
        } catch (Exception e) {
            b.append("{\"error\":").append(q(e.toString())).append('}');
        }
        b.append(",\"dv\":");
        try {
            List<HSSFDataValidation> list = s.getDataValidations();
            b.append('[');
            for (int i = 0; i < list.size(); i++) b.append(i > 0 ? "," : "").append(validation(list.get(i)));
            b.append(']');
        } catch (Exception e) {
            b.append("{\"error\":").append(q(e.toString())).append('}');
        }
        return b.append('}').toString();
    }

    public static void main(String[] args) {
        try (POIFSFileSystem fs = new POIFSFileSystem(new java.io.File(args[0]), true);
             HSSFWorkbook wb = new HSSFWorkbook(fs.getRoot(), true)) {
            StringBuilder b = new StringBuilder("{\"sheets\":[");
            for (int i = 0; i < wb.getNumberOfSheets(); i++) b.append(i > 0 ? "," : "").append(sheet(wb.getSheetAt(i)));
            System.out.println(b.append("]}"));
        } catch (Throwable e) {
            System.out.println("{\"error\":" + q(e.toString()) + "}");
        }
    }
}
