// What Apache POI reads and computes for document properties and passwords, for
// tools/oracles/compare-doc-properties.py:
//   PoiDocProperties custom FILE...      one JSON line per file: the custom properties of
//                                        HSSFWorkbook.getDocumentSummaryInformation()
//                                        .getCustomProperties(), name, value class and value text;
//                                        {"file": ..., "error": "..."} when POI refuses the file.
//   PoiDocProperties verifiers PASSWORD... one tab-separated line per password: the password, the
//                                        sheet verifier (HSSFSheet.protectSheet then getPassword),
//                                        the write-reservation verifier (writeProtectWorkbook then
//                                        the FILESHARING record) and the workbook verifier
//                                        (CryptoFunctions.createXorVerifier1, what POI stores in
//                                        PASSWORD records), each as 4 upper-case hexadecimal digits.
import java.io.File;
import java.util.Map;

import org.apache.poi.hpsf.CustomProperties;
import org.apache.poi.hpsf.DocumentSummaryInformation;
import org.apache.poi.hssf.record.FileSharingRecord;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.poifs.crypt.CryptoFunctions;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;

public class PoiDocProperties {
    static String quote(String s) {
        return PoiDump.quote(s);
    }

    static String hex(int v) {
        return String.format("%04X", v & 0xFFFF);
    }

    public static void main(String[] args) throws Exception {
        if (args[0].equals("custom")) {
            for (int i = 1; i < args.length; ++i) {
                StringBuilder out = new StringBuilder("{\"file\": " + quote(new File(args[i]).getName()));
                try (POIFSFileSystem fs = new POIFSFileSystem(new File(args[i]), true);
                     HSSFWorkbook wb = new HSSFWorkbook(fs.getRoot(), true)) {
                    DocumentSummaryInformation dsi = wb.getDocumentSummaryInformation();
                    CustomProperties custom = dsi == null ? null : dsi.getCustomProperties();
                    out.append(", \"custom\": [");
                    boolean first = true;
                    if (custom != null) {
                        for (Map.Entry<String, Object> e : custom.entrySet()) {
                            if (!first) out.append(", ");
                            first = false;
                            Object v = e.getValue();
                            out.append("{\"name\": ").append(quote(e.getKey())).append(", \"class\": ")
                               .append(quote(v == null ? "null" : v.getClass().getSimpleName()))
                               .append(", \"value\": ").append(quote(String.valueOf(v))).append("}");
                        }
                    }
                    out.append("]}");
                } catch (Exception e) {
                    out.append(", \"error\": ").append(quote(String.valueOf(e))).append("}");
                }
                System.out.println(out);
            }
            return;
        }
        for (int i = 1; i < args.length; ++i) {
            String password = args[i];
            try (HSSFWorkbook wb = new HSSFWorkbook()) {
                HSSFSheet sheet = wb.createSheet("S");
                sheet.protectSheet(password);
                wb.writeProtectWorkbook(password, "user");
                FileSharingRecord sharing = wb.getInternalWorkbook().getFileSharing();
                System.out.println(password + "\t" + hex(sheet.getPassword()) + "\t" + hex(sharing.getPassword()) + "\t"
                                   + hex(CryptoFunctions.createXorVerifier1(password)));
            }
        }
    }
}
