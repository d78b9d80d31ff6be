// What Apache POI reads of the autofilter of each sheet of a BIFF8 workbook, one line per sheet
// for tools/oracles/compare-autofilter-poi.py: the file name, the 1-based sheet index, whether the
// sheet holds an AUTOFILTERINFO record (with its drop-down count) and the range of the sheet's
// built-in _FilterDatabase name ("-" for either when absent), tab-separated. A workbook POI
// refuses gives "FILE<TAB>error".
import java.io.File;
import java.lang.reflect.Method;

import org.apache.poi.hssf.model.InternalSheet;
import org.apache.poi.hssf.record.AutoFilterInfoRecord;
import org.apache.poi.hssf.record.Record;
import org.apache.poi.hssf.usermodel.HSSFName;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;

public class PoiAutoFilter {
    public static void main(String[] args) throws Exception {
        // The sheet's record list is package-private in POI's user model.
        Method internal = HSSFSheet.class.getDeclaredMethod("getSheet");
        internal.setAccessible(true);
        for (String path : args) {
            String name = new File(path).getName();
            try (POIFSFileSystem fs = new POIFSFileSystem(new File(path), true);
                 HSSFWorkbook wb = new HSSFWorkbook(fs.getRoot(), true)) {
                StringBuilder out = new StringBuilder();
                for (int s = 0; s < wb.getNumberOfSheets(); s++) {
                    HSSFSheet sheet = wb.getSheetAt(s);
                    Record info = ((InternalSheet) internal.invoke(sheet)).findFirstRecordBySid(AutoFilterInfoRecord.sid);
                    String drops = info == null ? "-" : Integer.toString(((AutoFilterInfoRecord) info).getNumEntries());
                    String range = "-";
                    for (int n = 0; n < wb.getNumberOfNames(); n++) {
                        HSSFName nm = wb.getNameAt(n);
                        if (nm.getSheetIndex() != s || !"_FilterDatabase".equals(nm.getNameName())) continue;
                        String f = nm.getRefersToFormula();
                        range = f.substring(f.lastIndexOf('!') + 1).replace("$", "");
                        if (!range.contains(":")) range = range + ":" + range;
                    }
                    out.append(name).append('\t').append(s + 1).append('\t').append(drops).append('\t')
                       .append(range).append('\n');
                }
                System.out.print(out);
            } catch (Throwable e) {
                System.out.println(name + "\terror");
            }
        }
    }
}
