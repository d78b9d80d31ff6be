// What Apache POI reads of the protection of a binary workbook, as one JSON document on standard
// output, for tools/dump-compare.py (--oracles poi): per sheet HSSFSheet's getProtect,
// getObjectProtect, getScenarioProtect and getPassword, whether OBJPROTECT and SCENPROTECT are
// there, the option word of the sheet-protection feature header (FEATHDR of type 2) and the
// protected ranges of its FEAT records; for the workbook WINDOWPROTECT, PROTECT, PASSWORD,
// PROT4REV, PROT4REVPASS, FILESHARING and WRITEPROT as its record layer dumps them. POI has no
// getters for FEATHDR and PROT4REVPASS: their bytes are read from the records it writes back.
// An error gives {"error": "..."}.
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;

import org.apache.poi.hssf.record.*;
import org.apache.poi.hssf.record.common.FeatProtection;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.poifs.filesystem.DirectoryNode;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;
import org.apache.poi.ss.util.CellRangeAddress;

public class PoiProtection {
    static String quote(String s) {
        return PoiDump.quote(s);
    }

    static int word(byte[] b, int at) {
        return (b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8;
    }

    static class SheetRecords {
        boolean objProtect, scenProtect;
        Integer featOptions;
        List<String> feats = new ArrayList<>();
    }

    public static void main(String[] args) throws Exception {
        try (POIFSFileSystem fs = new POIFSFileSystem(new java.io.File(args[0]), true)) {
            DirectoryNode root = fs.getRoot();
            String stream = PoiDump.workbookStream(root);
            StringBuilder book = new StringBuilder("{");
            List<SheetRecords> sheets = new ArrayList<>();
            boolean windows = false, structure = false, revisions = false, writeProt = false;
            int password = 0, revPassword = 0;
            String sharing = "null";
            int depth = 0;
            try (InputStream in = root.createDocumentInputStream(stream)) {
                RecordFactoryInputStream records = new RecordFactoryInputStream(in, false);
                org.apache.poi.hssf.record.Record r;
                SheetRecords sheet = null;
                boolean seenGlobals = false;
                while ((r = records.nextRecord()) != null) {
                    if (r instanceof BOFRecord) {
                        // The first substream is the globals; each later one at the top a sheet.
                        if (depth++ == 0 && seenGlobals) {
                            sheet = new SheetRecords();
                            sheets.add(sheet);
                        }
                        seenGlobals = true;
                        continue;
                    }
                    if (r.getSid() == 0x000A) {
                        depth--;
                        continue;
                    }
                    if (depth == 1 && sheet == null) {
                        if (r instanceof WindowProtectRecord) windows = ((WindowProtectRecord) r).getProtect();
                        else if (r instanceof ProtectRecord) structure = ((ProtectRecord) r).getProtect();
                        else if (r instanceof PasswordRecord) password = ((PasswordRecord) r).getPassword() & 0xFFFF;
                        else if (r instanceof ProtectionRev4Record) revisions = ((ProtectionRev4Record) r).getProtect();
                        else if (r instanceof PasswordRev4Record) revPassword = word(r.serialize(), 4);
                        else if (r instanceof WriteProtectRecord) writeProt = true;
                        else if (r instanceof FileSharingRecord) {
                            FileSharingRecord f = (FileSharingRecord) r;
                            sharing = "{\"readOnly\":" + (f.getReadOnly() == 1) + ",\"user\":" + quote(f.getUsername()) + "}";
                        }
                    } else if (depth == 1) {
                        if (r instanceof ObjectProtectRecord) sheet.objProtect = true;
                        else if (r instanceof ScenarioProtectRecord) sheet.scenProtect = true;
                        else if (r instanceof FeatHdrRecord) {
                            byte[] b = r.serialize();
                            if (b.length > 4 + 13 && b[4 + 12] == 2)
                                sheet.featOptions = b.length >= 4 + 21 ? word(b, 4 + 19) : 0x44;
                        } else if (r instanceof FeatRecord && ((FeatRecord) r).getSharedFeature() instanceof FeatProtection) {
                            FeatRecord f = (FeatRecord) r;
                            FeatProtection p = (FeatProtection) f.getSharedFeature();
                            StringBuilder b = new StringBuilder("{\"name\":").append(quote(p.getTitle())).append(",\"ranges\":[");
                            CellRangeAddress[] refs = f.getCellRefs();
                            for (int i = 0; i < refs.length; i++)
                                b.append(i > 0 ? "," : "").append(quote(refs[i].formatAsString()));
                            b.append("],\"verifier\":").append(p.getPasswordVerifier() & 0xFFFF).append("}");
                            sheet.feats.add(b.toString());
                        }
                    }
                }
            }
            book.append("\"workbook\":{\"windows\":").append(windows).append(",\"structure\":").append(structure)
                    .append(",\"password\":").append(password).append(",\"revisions\":").append(revisions)
                    .append(",\"revisionPassword\":").append(revPassword).append(",\"writeProtect\":").append(writeProt)
                    .append(",\"fileSharing\":").append(sharing).append("},\"sheets\":[");
            HSSFWorkbook wb = null;
            try {
                wb = new HSSFWorkbook(root, true);
            } catch (Throwable e) {
                // The record dump still counts; the sheet getters are left out.
            }
            for (int i = 0; i < sheets.size(); i++) {
                SheetRecords s = sheets.get(i);
                book.append(i > 0 ? "," : "").append("{\"objProtectRecord\":").append(s.objProtect)
                        .append(",\"scenProtectRecord\":").append(s.scenProtect)
                        .append(",\"featOptions\":").append(s.featOptions).append(",\"feats\":").append(s.feats);
                if (wb != null && i < wb.getNumberOfSheets()) {
                    HSSFSheet sh = wb.getSheetAt(i);
                    book.append(",\"protect\":").append(sh.getProtect()).append(",\"objectProtect\":")
                            .append(sh.getObjectProtect()).append(",\"scenarioProtect\":").append(sh.getScenarioProtect())
                            .append(",\"password\":").append(sh.getPassword() & 0xFFFF);
                }
                book.append("}");
            }
            book.append("]}");
            System.out.println(book);
        } catch (Throwable e) {
            System.out.println("{\"error\":" + quote(e.getClass().getSimpleName() + ": " + e.getMessage()) + "}");
        }
    }
}
