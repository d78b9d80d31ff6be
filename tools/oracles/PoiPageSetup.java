// What Apache POI reads of the printing and view settings of each sheet of a BIFF8 workbook, as one
// JSON document on standard output, for tools/oracles/compare-sheet-views.py: through the user
// model (HSSFPrintSetup, getMargin, the centring flags, header and footer texts, the active cell)
// and through the record layer (the data size of each PLS with its CONTINUE records, and the
// SXVIEW records, per sheet substream in stream order). An error gives {"error": "..."}.
// Compiled with PoiDump.java beside it, whose helpers it uses.
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;

import org.apache.poi.hssf.record.BOFRecord;
import org.apache.poi.hssf.record.Record;
import org.apache.poi.hssf.record.RecordFactoryInputStream;
import org.apache.poi.hssf.usermodel.HSSFPrintSetup;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.poifs.filesystem.DirectoryNode;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;
import org.apache.poi.ss.usermodel.Sheet;
import org.apache.poi.ss.util.CellAddress;

public class PoiPageSetup {
    // The whole stored text: POI keeps its getter to itself.
    static String raw(Object headerOrFooter) throws Exception {
        java.lang.reflect.Method m = org.apache.poi.hssf.usermodel.HeaderFooter.class.getDeclaredMethod("getRawText");
        m.setAccessible(true);
        return (String) m.invoke(headerOrFooter);
    }

    public static void main(String[] args) {
        try (POIFSFileSystem fs = new POIFSFileSystem(new java.io.File(args[0]), true)) {
            DirectoryNode root = fs.getRoot();
            // Record layer: per sheet substream (depth 1 after the globals), PLS sizes and SXVIEW
            // counts, with the substream's BOF type.
            List<StringBuilder> substreams = new ArrayList<>();
            try (InputStream in = root.createDocumentInputStream(PoiDump.workbookStream(root))) {
                RecordFactoryInputStream records = new RecordFactoryInputStream(in, true);
                Record r;
                int depth = 0;
                boolean globalsDone = false;
                StringBuilder current = null;
                List<Integer> pls = null;
                int sxviews = 0;
                int lastSid = 0;
                while ((r = records.nextRecord()) != null) {
                    int sid = r.getSid();
                    if (r instanceof BOFRecord) {
                        depth++;
                        if (depth == 1 && globalsDone) {
                            current = new StringBuilder("{\"type\":").append(((BOFRecord) r).getType());
                            pls = new ArrayList<>();
                            sxviews = 0;
                        }
                    } else if (sid == 0x000A) {
                        if (depth == 1) {
                            if (!globalsDone) globalsDone = true;
                            else if (current != null) {
                                current.append(",\"pls\":").append(pls.toString().replace(" ", ""));
                                current.append(",\"sxview\":").append(sxviews).append("}");
                                substreams.add(current);
                                current = null;
                            }
                        }
                        depth--;
                    } else if (depth == 1 && current != null) {
                        if (sid == 0x004D) pls.add(r.getRecordSize() - 4);
                        else if (sid == 0x003C && lastSid == 0x004D && !pls.isEmpty())
                            pls.set(pls.size() - 1, pls.get(pls.size() - 1) + r.getRecordSize() - 4);
                        else if (sid == 0x00B0) sxviews++;
                    }
                    if (sid != 0x003C) lastSid = sid;
                }
            }
            StringBuilder out = new StringBuilder("{\"substreams\":[");
            for (int i = 0; i < substreams.size(); i++) out.append(i > 0 ? "," : "").append(substreams.get(i));
            out.append("],\"sheets\":[");
            HSSFWorkbook book = new HSSFWorkbook(root, true);
            for (int i = 0; i < book.getNumberOfSheets(); i++) {
                HSSFSheet s = book.getSheetAt(i);
                HSSFPrintSetup p = s.getPrintSetup();
                out.append(i > 0 ? "," : "").append("{\"name\":").append(PoiDump.quote(s.getSheetName()));
                out.append(",\"paperSize\":").append(p.getPaperSize() & 0xFFFF);
                out.append(",\"scale\":").append(p.getScale() & 0xFFFF);
                out.append(",\"pageStart\":").append(p.getPageStart());
                out.append(",\"usePage\":").append(p.getUsePage());
                out.append(",\"fitWidth\":").append(p.getFitWidth() & 0xFFFF);
                out.append(",\"fitHeight\":").append(p.getFitHeight() & 0xFFFF);
                out.append(",\"options\":").append(p.getOptions() & 0xFFFF);
                out.append(",\"landscape\":").append(p.getLandscape());
                out.append(",\"validSettings\":").append(p.getValidSettings());
                out.append(",\"hResolution\":").append(p.getHResolution() & 0xFFFF);
                out.append(",\"vResolution\":").append(p.getVResolution() & 0xFFFF);
                out.append(",\"copies\":").append(p.getCopies() & 0xFFFF);
                out.append(",\"headerMargin\":").append(p.getHeaderMargin());
                out.append(",\"footerMargin\":").append(p.getFooterMargin());
                out.append(",\"left\":").append(s.getMargin(Sheet.LeftMargin));
                out.append(",\"right\":").append(s.getMargin(Sheet.RightMargin));
                out.append(",\"top\":").append(s.getMargin(Sheet.TopMargin));
                out.append(",\"bottom\":").append(s.getMargin(Sheet.BottomMargin));
                out.append(",\"hCentered\":").append(s.getHorizontallyCenter());
                out.append(",\"vCentered\":").append(s.getVerticallyCenter());
                out.append(",\"header\":").append(PoiDump.quote(raw(s.getHeader())));
                out.append(",\"footer\":").append(PoiDump.quote(raw(s.getFooter())));
                CellAddress a = s.getActiveCell();
                out.append(",\"activeCell\":").append(PoiDump.quote(a == null ? null : a.formatAsString()));
                out.append("}");
            }
            out.append("]}");
            System.out.println(out);
        } catch (Throwable e) {
            System.out.println("{\"error\":" + PoiDump.quote(e.getClass().getSimpleName() + ": " + e.getMessage()) + "}");
        }
    }
}
