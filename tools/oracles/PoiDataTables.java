// The TABLE records of a BIFF8 workbook as Apache POI's record layer reads them, for
// tools/oracles/poi-data-tables.py. For each file named: a line "file NAME", then one line per record,
// "table SHEET FIRSTROW FIRSTCOL LASTROW LASTCOL FLAGS ROWINPUTROW COLINPUTROW ROWINPUTCOL
// COLINPUTCOL" (SHEET the 0-based substream after the globals, everything else as the record holds
// it), or a line "error MESSAGE" when POI cannot read the file.
import java.io.InputStream;

import org.apache.poi.hssf.record.BOFRecord;
import org.apache.poi.hssf.record.EOFRecord;
import org.apache.poi.hssf.record.Record;
import org.apache.poi.hssf.record.RecordFactoryInputStream;
import org.apache.poi.hssf.record.TableRecord;
import org.apache.poi.hssf.util.CellRangeAddress8Bit;
import org.apache.poi.poifs.filesystem.DirectoryNode;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;

public class PoiDataTables {
    public static void main(String[] args) {
        for (String path : args) {
            System.out.println("file " + new java.io.File(path).getName());
            System.out.print(tables(path));
        }
    }

    static String tables(String path) {
        StringBuilder out = new StringBuilder();
        try (POIFSFileSystem fs = new POIFSFileSystem(new java.io.File(path), true)) {
            DirectoryNode root = fs.getRoot();
            String stream = "Workbook";
            for (org.apache.poi.poifs.filesystem.Entry e : root)
                if (e.getName().equalsIgnoreCase("Workbook")) stream = e.getName();
            try (InputStream in = root.createDocumentInputStream(stream)) {
                RecordFactoryInputStream records = new RecordFactoryInputStream(in, false);
                // Substreams at the top level: the globals are -1, the sheets count from 0; a chart
                // inside a sheet is one level down.
                int substream = -2, depth = 0;
                Record r;
                while ((r = records.nextRecord()) != null) {
                    if (r instanceof BOFRecord) {
                        if (depth == 0) substream++;
                        depth++;
                    } else if (r instanceof EOFRecord) {
                        depth--;
                    } else if (r instanceof TableRecord) {
                        TableRecord t = (TableRecord) r;
                        CellRangeAddress8Bit range = t.getRange();
                        out.append(String.format("table %d %d %d %d %d %d %d %d %d %d%n", substream,
                                range.getFirstRow(), range.getFirstColumn(), range.getLastRow(), range.getLastColumn(),
                                t.getFlags(), t.getRowInputRow(), t.getColInputRow(), t.getRowInputCol(),
                                t.getColInputCol()));
                    }
                }
            }
        } catch (Exception e) {
            return "error " + e.toString().replace('\n', ' ') + "\n";
        }
        return out.toString();
    }
}
