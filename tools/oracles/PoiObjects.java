// What Apache POI's HSSF drawing model gives for the top-level objects of each worksheet of a
// binary workbook, one tab-separated line per object on standard output, for
// tools/compare-objects.py: file, 1-based sheet, 1-based object place in the patriarch, class,
// shape id, shape name, the anchor (row1 dy1 col1 dx1 row2 dy2 col2 dx2, 0-based) and, for
// pictures, the SHA-1 of the picture bytes (HSSFPictureData.getData, "-" otherwise); comments add
// their 0-based row and column, whether they are shown (1 or 0) and their author.
import java.io.File;
import java.io.FileInputStream;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.security.MessageDigest;

import org.apache.poi.hssf.usermodel.HSSFAnchor;
import org.apache.poi.hssf.usermodel.HSSFClientAnchor;
import org.apache.poi.hssf.usermodel.HSSFComment;
import org.apache.poi.hssf.usermodel.HSSFPatriarch;
import org.apache.poi.hssf.usermodel.HSSFPicture;
import org.apache.poi.hssf.usermodel.HSSFPictureData;
import org.apache.poi.hssf.usermodel.HSSFShape;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;

public class PoiObjects {
    static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02x", x & 0xFF));
        return s.toString();
    }

    static String clean(String s) {
        if (s == null) return "";
        return s.replace("\t", " ").replace("\n", " ").replace("\r", " ").replace("\u0000", "");
    }

    public static void main(String[] args) throws Exception {
        MessageDigest sha1 = MessageDigest.getInstance("SHA-1");
        // The shape id is not public in this POI: read through reflection.
        Method shapeId = HSSFShape.class.getDeclaredMethod("getShapeId");
        shapeId.setAccessible(true);
        for (String path : args) {
            String name = new File(path).getName();
            try (InputStream in = new FileInputStream(path); HSSFWorkbook book = new HSSFWorkbook(in)) {
                for (int s = 0; s < book.getNumberOfSheets(); s++) {
                    HSSFSheet sheet = book.getSheetAt(s);
                    HSSFPatriarch p = sheet.getDrawingPatriarch();
                    if (p == null) continue;
                    int n = 0;
                    for (HSSFShape shape : p.getChildren()) {
                        n++;
                        StringBuilder line = new StringBuilder();
                        line.append(name).append('\t').append(s + 1).append('\t').append(n).append('\t')
                            .append(shape.getClass().getSimpleName()).append('\t').append(shapeId.invoke(shape))
                            .append('\t').append(clean(shape.getShapeName()));
                        HSSFAnchor a = shape.getAnchor();
                        if (a instanceof HSSFClientAnchor) {
                            HSSFClientAnchor c = (HSSFClientAnchor) a;
                            line.append('\t').append(c.getRow1()).append(' ').append(c.getDy1()).append(' ')
                                .append(c.getCol1()).append(' ').append(c.getDx1()).append(' ').append(c.getRow2())
                                .append(' ').append(c.getDy2()).append(' ').append(c.getCol2()).append(' ')
                                .append(c.getDx2());
                        } else {
                            line.append("\t-");
                        }
                        String digest = "-";
                        if (shape instanceof HSSFPicture) {
                            try {
                                HSSFPictureData data = ((HSSFPicture) shape).getPictureData();
                                if (data != null) digest = hex(sha1.digest(data.getData()));
                            } catch (Exception e) {
                                digest = "error";
                            }
                        }
                        line.append('\t').append(digest);
                        if (shape instanceof HSSFComment) {
                            HSSFComment c = (HSSFComment) shape;
                            line.append('\t').append(c.getRow()).append('\t').append(c.getColumn()).append('\t')
                                .append(c.isVisible() ? 1 : 0).append('\t').append(clean(c.getAuthor()));
                        }
                        System.out.println(line);
                    }
                }
            } catch (Exception e) {
                System.out.println(name + "\terror\t" + clean(String.valueOf(e)));
            }
        }
    }
}
